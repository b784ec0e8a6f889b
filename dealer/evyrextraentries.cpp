/*
 * Keeps key and value pairs as spans of generalized UTF-8 and finds them by key through a hash
 * index built on first use. Adding does no search for duplicates; building the index settles them,
 * and the later entry wins. The index first uses a quick hash and changes to SipHash when keys
 * collide too often. Const readers may race to build it: a mutex lets one do the work and an
 * atomic flag publishes the result. Clearing and adding take no lock, so they must not overlap
 * with readers.
 */
#include "evyrextraentries.h"

#include "evyrbytescanner.h"
#include "evyrqtdefaults.h"

#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// bits must lie in 1 to 63, since a shift by 64 is undefined.
inline quint64 rotate(quint64 x, int bits)
{
    return x << bits | x >> (64 - bits);
}

// memcpy because a key may start at any address; the word comes out in the machine's own byte
// order.
inline quint64 loadWord(const unsigned char *at)
{
    quint64 word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The tail of fewer than eight bytes, little end first, on every system.
inline quint64 loadTail(const unsigned char *at, size_t size)
{
    // With at most seven bytes the top byte stays 0, which is where sipHash puts the length. The
    // bytes 41 42 give 0x4241.
    quint64 word = 0;
    for (size_t i = 0; i < size; ++i)
        word |= quint64(at[i]) << (8 * i);
    return word;
}

// Generalized UTF-8 of UTF-16 text: UTF-8, except that a lone surrogate takes the three-byte
// form of its code point. out has room for 3 bytes per unit; returns the bytes written.
size_t toWtf8(QStringView text, char *out)
{
    char *const start = out;
    const qsizetype size = text.size();
    const char16_t *units = text.utf16();
    // A surrogate pair moves i by two, and -1 tells putWtf8 that no unit follows. A lone 0xD800
    // becomes ED A0 80.
    for (qsizetype i = 0; i < size;)
        i += EVyrByteScanner::putWtf8(units[i], i + 1 < size ? units[i + 1] : -1, &out);
    return size_t(out - start);
}

// Whether size bytes at a and at b are equal; a may be null when size is 0.
inline bool sameBytes(const char *a, const char *b, size_t size)
{
    // memcmp must not be given a null pointer, even for zero bytes.
    return size == 0 || std::memcmp(a, b, size) == 0;
}

} // namespace

// A multiply-and-fold hash, a word at a time: fast on the short keys of an agent file, and
// spreads ordinary keys well.
quint64 EVyrExtraEntries::quickHash(const void *data, size_t size, quint64 seed)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    constexpr quint64 multiplier = Q_UINT64_C(0x9E3779B97F4A7C15);
    // The size goes in first, so that short keys differing just in trailing zero bytes, whose tail
    // words are equal, start from different states.
    quint64 h = seed ^ (quint64(size) * multiplier);
    for (; size >= 8; size -= 8, bytes += 8) {
        h = (h ^ loadWord(bytes)) * Q_UINT64_C(0xBF58476D1CE4E5B9);
        h ^= h >> 31;
    }
    h = (h ^ loadTail(bytes, size)) * Q_UINT64_C(0x94D049BB133111EB);
    h ^= h >> 29;
    h *= multiplier;
    // Folds the high half into the low one: the index takes the slot from the low bits and the tag
    // from the high 32.
    return h ^ (h >> 32);
}

namespace {

inline void sipRound(quint64 v[4])
{
    v[0] += v[1];
    v[1] = rotate(v[1], 13);
    v[1] ^= v[0];
    v[0] = rotate(v[0], 32);
    v[2] += v[3];
    v[3] = rotate(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = rotate(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = rotate(v[1], 17);
    v[1] ^= v[2];
    v[2] = rotate(v[2], 32);
}

} // namespace

quint64 EVyrExtraEntries::sipHash(const void *data, size_t size, quint64 k0, quint64 k1,
                                  int compressionRounds, int finalRounds)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    quint64 v[4] = {k0 ^ Q_UINT64_C(0x736F6D6570736575), k1 ^ Q_UINT64_C(0x646F72616E646F6D),
                    k0 ^ Q_UINT64_C(0x6C7967656E657261), k1 ^ Q_UINT64_C(0x7465646279746573)};
    // Taken before the loop uses size up; the shift keeps size modulo 256. Ten bytes make one full
    // word, then a last word with two data bytes and 10 in its top byte.
    const quint64 last = quint64(size) << 56;
    for (; size >= 8; size -= 8, bytes += 8) {
        const quint64 m = qFromLittleEndian(loadWord(bytes));
        v[3] ^= m;
        for (int i = 0; i < compressionRounds; ++i)
            sipRound(v);
        v[0] ^= m;
    }
    const quint64 m = last | loadTail(bytes, size);
    v[3] ^= m;
    for (int i = 0; i < compressionRounds; ++i)
        sipRound(v);
    v[0] ^= m;
    v[2] ^= 0xFF;
    for (int i = 0; i < finalRounds; ++i)
        sipRound(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

EVyrExtraEntries::EVyrExtraEntries()
    : m_seed(EVyrQtDefaults::hashSeed())
{ }

EVyrExtraEntries::~EVyrExtraEntries() = default;

void EVyrExtraEntries::clear()
{
    m_bytes.clear();
    m_items.clear();
    m_live.clear();
    m_slots.clear();
    m_source = nullptr;
    m_indexed.store(false, std::memory_order_relaxed);
}

namespace {

// Gives back a vector's memory where it holds far more than its elements need.
template<typename Vector>
void fitVector(Vector &vector, size_t needed)
{
    // Both limits must be passed, so small buffers are left alone. A byte buffer of 100000 shrinks
    // when 20000 are needed, but stays when 30000 are.
    if (vector.capacity() > 4 * needed && vector.capacity() * sizeof(vector[0]) > 64 * 1024) {
        Vector fitted;
        fitted.reserve(needed);
        fitted.assign(vector.begin(), vector.end());
        fitted.swap(vector);
    }
}

} // namespace

void EVyrExtraEntries::fit()
{
    // (The index is built later, for this many items: two slots each at most.)
    fitVector(m_bytes, m_bytes.size());
    fitVector(m_items, m_items.size());
    fitVector(m_slots, 2 * m_items.size() + 16);
    fitVector(m_live, m_items.size());
}

qsizetype EVyrExtraEntries::heldBytes() const
{
    // A const reader on another thread may be building m_slots and m_live at this moment.
    const std::lock_guard<std::mutex> locker(m_indexLock);
    return qsizetype(m_bytes.capacity() + m_items.capacity() * sizeof(Item)
                     + m_slots.capacity() * sizeof(Slot) + m_live.capacity() * sizeof(quint32));
}

quint32 EVyrExtraEntries::copy(const char *bytes, qsizetype size)
{
    // An offset rather than a pointer, since the insert may move the buffer; for the same reason
    // bytes must not point into m_bytes.
    const auto at = quint32(m_bytes.size());
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    return at;
}

void EVyrExtraEntries::addCopy(const char *key, qsizetype keySize, const char *value,
                               qsizetype valueSize)
{
    const quint32 keyAt = copy(key, keySize);
    const quint32 valueAt = copy(value, valueSize);
    // The bit goes on the key's offset alone; the value's offset is passed bare.
    append(keyAt | CopiedBit, keySize, valueAt, valueSize);
}

void EVyrExtraEntries::add(QStringView key, QStringView value)
{
    const size_t at = m_bytes.size();
    // Makes room for the worst case of three bytes per unit, then cuts back to what was written.
    // Key "ab" with value "é" takes 9 bytes at first and keeps 4.
    m_bytes.resize(at + 3 * size_t(key.size() + value.size()));
    const auto keySize = quint32(toWtf8(key, m_bytes.data() + at));
    const auto valueSize = quint32(toWtf8(value, m_bytes.data() + at + keySize));
    m_bytes.resize(at + keySize + valueSize);
    append(quint32(at) | CopiedBit, keySize, quint32(at) + keySize, valueSize);
}

QString EVyrExtraEntries::decode(const char *bytes, quint32 size)
{
    // No character takes more UTF-16 units than bytes.
    QString text(int(size), Qt::Uninitialized);
    const qsizetype units =
        EVyrByteScanner::toUtf16(bytes, size, reinterpret_cast<char16_t *>(text.data()));
    text.resize(int(units));
    return text;
}

quint64 EVyrExtraEntries::hashOf(const char *bytes, size_t size, bool keyed) const
{
    if (keyed)
        return sipHash(bytes, size, m_seed, ~m_seed * Q_UINT64_C(0x9E3779B97F4A7C15), 1, 3);
    return quickHash(bytes, size, m_seed);
}

// Returns false only for the quick hash, when its probes run out. The table is then partly filled
// and unusable until a keyed build, which has no such limit, assigns it afresh.
bool EVyrExtraEntries::build(bool keyed) const
{
    // A power of two lets a mask pick the slot, and at least half the slots stay empty, so that
    // probing ends: 8 items get 16 slots, 9 get 32.
    size_t capacity = 16;
    while (capacity < 2 * m_items.size())
        capacity *= 2;
    m_slots.assign(capacity, Slot {Empty, 0});
    const size_t mask = capacity - 1;
    // Linear probing with at most half the slots taken needs under three probes per key on
    // average; many times that means keys that collide on purpose.
    size_t probesLeft = 8 * m_items.size() + 64;
    for (quint32 i = 0; i < quint32(m_items.size()); ++i) {
        const Item &item = m_items[i];
        const char *key = keyData(item);
        const quint64 hash = hashOf(key, item.keySize, keyed);
        const quint32 tag = quint32(hash >> 32);
        for (size_t pos = size_t(hash) & mask;; pos = (pos + 1) & mask) {
            Slot &slot = m_slots[pos];
            if (slot.item == Empty) {
                slot = Slot {i, tag};
                break;
            }
            const Item &other = m_items[slot.item];
            if (slot.tag == tag && other.keySize == item.keySize
                && sameBytes(keyData(other), key, item.keySize)) {
                slot.item = i; // the later entry wins
                break;
            }
            // Only a step past a different key is charged; with 100 items the 864th such step
            // gives up.
            if (!keyed && --probesLeft == 0)
                return false;
        }
    }
    return true;
}

void EVyrExtraEntries::ensureIndex() const
{
    // Pairs with the release store below: a reader that sees true also sees the finished m_slots,
    // m_live and m_keyed, without the lock.
    if (m_indexed.load(std::memory_order_acquire))
        return;
    const std::lock_guard<std::mutex> locker(m_indexLock);
    // Another thread may have built the index while this one waited; the mutex already orders the
    // data, so relaxed is enough.
    if (m_indexed.load(std::memory_order_relaxed))
        return;
    m_keyed = !build(false);
    if (m_keyed)
        build(true);
    // The distinct keys in the order of the file (of their last entry), so that walking them
    // walks the file's bytes in order.
    m_live.assign(m_items.size(), 0);
    for (const Slot &slot : m_slots) {
        if (slot.item != Empty)
            m_live[slot.item] = 1;
    }
    size_t live = 0;
    // Compacts in place: live never exceeds i, so a write lands on a flag already read. Flags 1,
    // 0, 1 become items 0, 2.
    for (quint32 i = 0; i < quint32(m_items.size()); ++i) {
        if (m_live[i])
            m_live[live++] = i;
    }
    m_live.resize(live);
    m_indexed.store(true, std::memory_order_release);
}

const EVyrExtraEntries::Item *EVyrExtraEntries::findItem(QStringView key) const
{
    if (m_items.empty())
        return nullptr;
    ensureIndex();
    // Keys of up to 85 units stay on the stack. The encoding must be the one add() uses, since
    // bytes are compared.
    QVarLengthArray<char, 256> bytes(3 * key.size());
    const size_t size = toWtf8(key, bytes.data());
    // m_keyed counts only after ensureIndex(), which settles the hash that placed the slots.
    const quint64 hash = hashOf(bytes.constData(), size, m_keyed);
    const quint32 tag = quint32(hash >> 32);
    const size_t mask = m_slots.size() - 1;
    for (size_t pos = size_t(hash) & mask;; pos = (pos + 1) & mask) {
        const Slot &slot = m_slots[pos];
        if (slot.item == Empty)
            return nullptr;
        const Item &item = m_items[slot.item];
        if (slot.tag == tag && item.keySize == size
            && sameBytes(keyData(item), bytes.constData(), size))
            return &item;
    }
}

// Counts distinct keys, not added entries, so it may have to build the index.
qsizetype EVyrExtraEntries::size() const
{
    if (m_items.empty())
        return 0;
    ensureIndex();
    return qsizetype(m_live.size());
}

// A key that is not held gives a null string.
QString EVyrExtraEntries::value(QStringView key) const
{
    const Item *item = findItem(key);
    return item ? decode(valueData(*item), item->valueSize) : QString();
}

// i must lie in 0 to size() - 1. Entries a, b, a leave items 1 and 2 live, so keyAt(0) is b and
// keyAt(1) is a.
QString EVyrExtraEntries::keyAt(qsizetype i) const
{
    ensureIndex();
    const Item &item = m_items[m_live[size_t(i)]];
    return decode(keyData(item), item.keySize);
}

QString EVyrExtraEntries::valueAt(qsizetype i) const
{
    ensureIndex();
    const Item &item = m_items[m_live[size_t(i)]];
    return decode(valueData(item), item.valueSize);
}

bool EVyrExtraEntries::usedKeyedHash() const
{
    if (!m_items.empty())
        ensureIndex();
    return m_keyed;
}
