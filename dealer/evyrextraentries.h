/*
    The extra (non-reserved) keys of an agent file with their values, kept so that a language
    switch frees and allocates nothing per key.

    Keys and values are held as UTF-8 bytes: as spans of the agent file's own bytes where they
    can be (the dealer keeps those bytes until the next switch), otherwise copied into one
    buffer that is reused. Text that comes as UTF-16 is stored in generalized UTF-8, in which a
    lone surrogate keeps its own three-byte form, so every UTF-16 key and value comes back
    exactly. Nothing is decoded until it is asked for.

    The index over the keys (the later entry of a key hides the earlier ones) is built when a key
    is first looked up or the entries are first listed, not by the switch itself: a host that
    never asks for an extra key never pays for it. It is an open-addressed table whose hash is
    seeded with Qt's global hash seed (so QT_HASH_SEED makes it repeatable); should keys collide
    far more than chance allows (keys made to collide), it is built again with a keyed SipHash,
    so that no set of keys makes it quadratic. Building it takes a lock (a std::mutex, which
    ThreadSanitizer sees), so const lookups may run on several threads at once.
*/
#ifndef EVYREXTRAENTRIES_H
#define EVYREXTRAENTRIES_H

#include <QPair>
#include <QString>
#include <QStringView>
#include <QVector>
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class EVyrExtraEntries
{
public:
    EVyrExtraEntries();
    ~EVyrExtraEntries();
    EVyrExtraEntries(const EVyrExtraEntries &) = delete;
    EVyrExtraEntries &operator=(const EVyrExtraEntries &) = delete;

    /// Drops every entry; keeps the memory for the next set to fill.
    void clear();
    /// Gives back what the entries added since clear() do not need of the memory kept: called
    /// once they are all added, so that a far smaller set after a large one keeps little.
    void fit();
    /// The bytes its containers hold (their capacities), the index's too.
    qsizetype heldBytes() const;
    /// The bytes that spans added with addSpan lie in. They must stay as they are until the
    /// next clear().
    void setSource(const char *bytes) { m_source = bytes; }
    /// Adds an entry whose key and value are UTF-8 bytes inside the source.
    void addSpan(const char *key, qsizetype keySize, const char *value, qsizetype valueSize)
    {
        append(quint32(key - m_source), keySize, quint32(value - m_source), valueSize);
    }
    /// Adds an entry whose key and value are UTF-8 bytes anywhere; they are copied.
    void addCopy(const char *key, qsizetype keySize, const char *value, qsizetype valueSize);
    /// Adds an entry given as UTF-16; it is copied.
    void add(QStringView key, QStringView value);

    /// The number of distinct keys.
    qsizetype size() const;
    bool isEmpty() const { return m_items.empty(); }
    bool contains(QStringView key) const { return findItem(key) != nullptr; }
    /// The value of key, or a null string.
    QString value(QStringView key) const;

    /// The key and the value of the i-th distinct key (0 <= i < size()), in the order of their
    /// (last) entries.
    QString keyAt(qsizetype i) const;
    QString valueAt(qsizetype i) const;

    /// Whether the index had to fall back to the keyed hash; for tests.
    bool usedKeyedHash() const;

    /// The quick hash of size bytes with a seed; for tests that make keys collide.
    static quint64 quickHash(const void *data, size_t size, quint64 seed);
    /// SipHash-c-d of size bytes with the key (k0, k1); the index falls back to SipHash-1-3.
    static quint64 sipHash(const void *data, size_t size, quint64 k0, quint64 k1,
                           int compressionRounds, int finalRounds);
    /// The seed the index hashes with.
    quint64 seed() const { return m_seed; }

private:
    // 16 bytes, written field by field: the switch of a large file writes one per entry.
    struct Item
    {
        quint32 keyAt; // with CopiedBit set: in m_bytes, not in the source
        quint32 keySize;
        quint32 valueAt; // in the same bytes as the key
        quint32 valueSize;
    };
    struct Slot
    {
        quint32 item; // Empty for none
        quint32 tag; // high bits of the hash, to skip most unequal keys
    };
    static constexpr quint32 Empty = 0xFFFFFFFFu;
    static constexpr quint32 CopiedBit = 0x80000000u; // a switch keeps far less than 2 GiB

    const char *base(const Item &item) const
    {
        return item.keyAt & CopiedBit ? m_bytes.data() : m_source;
    }

    const char *keyData(const Item &item) const { return base(item) + (item.keyAt & ~CopiedBit); }
    const char *valueData(const Item &item) const { return base(item) + item.valueAt; }
    static QString decode(const char *bytes, quint32 size);
    quint64 hashOf(const char *bytes, size_t size, bool keyed) const;
    void ensureIndex() const;
    bool build(bool keyed) const;
    const Item *findItem(QStringView key) const;
    quint32 copy(const char *bytes, qsizetype size);
    void append(quint32 keyAt, qsizetype keySize, quint32 valueAt, qsizetype valueSize)
    {
        Item &item = m_items.emplace_back();
        item.keyAt = keyAt;
        item.keySize = quint32(keySize);
        item.valueAt = valueAt;
        item.valueSize = quint32(valueSize);
        m_indexed.store(false, std::memory_order_relaxed);
    }

    const char *m_source = nullptr;
    std::vector<char> m_bytes; // copied keys and values
    std::vector<Item> m_items;
    quint64 m_seed;

    // The index, built on demand.
    mutable std::mutex m_indexLock;
    mutable std::atomic<bool> m_indexed {false};
    mutable bool m_keyed = false;
    mutable std::vector<Slot> m_slots;
    mutable std::vector<quint32> m_live; // the item of each distinct key
};

#endif // EVYREXTRAENTRIES_H
