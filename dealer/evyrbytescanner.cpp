#include "evyrbytescanner.h"

#include "evyrbytemask_p.h"
#include "evyrentrymatch_p.h"
#include "evyrmoduletext.h"
#include "evyrutf8_p.h"

#include <cstring>

namespace {

const char *findByte(const char *pos, const char *end, char c)
{
    const void *found = std::memchr(pos, c, size_t(end - pos));
    return found ? static_cast<const char *>(found) : end;
}

// Whether [from, end) holds a `";` whose quote is at from - 1 or later. A few semicolons are
// found by memchr, which skips long stretches fast; a line of many is walked backwards a word
// at a time from its end.
bool hasClose(const char *from, const char *end)
{
    int few = 8;
    for (const char *c = from; (c = findByte(c, end, ';')) != end; ++c) {
        if (c[-1] == '"')
            return true;
        if (--few == 0)
            return EVyrEntryMatch::lastClose(c, end) != nullptr;
    }
    return false;
}

// Where a scan stands among the specials (quotes, line feeds, carriage returns) of the bytes.
// nextEntry works on a copy of its own: a byte read through a char pointer may alias any
// object, so the scanner's members would be written back to memory at every special.
struct Cursor
{
    const char *begin;
    const char *end;
    qsizetype blockAt; // the block of bytes whose specials mask holds
    quint64 mask; // the specials of that block not yet taken
    bool lineHasReturn; // a carriage return in the line that does not end it

    static quint64 specialsAt(const char *begin, const char *end, qsizetype blockAt)
    {
        const char *block = begin + blockAt;
        if (end - block >= EVyrByteMask::blockSize)
            return EVyrByteMask::specials(block);
        return block < end ? EVyrByteMask::specialsOfTail(block, end) : 0;
    }

    // The next double quote, line feed or carriage return, or the end.
    const char *nextSpecial()
    {
        while (!mask) {
            blockAt += EVyrByteMask::blockSize;
            if (blockAt >= end - begin)
                return end;
            mask = specialsAt(begin, end, blockAt);
        }
        const char *special = begin + blockAt + EVyrByteMask::firstMarked(mask);
        mask &= mask - 1;
        return special;
    }

    // Whether the carriage return at pos only ends its line: it is before the line feed, or at
    // the very end.
    bool endsLine(const char *pos) const { return pos + 1 == end || pos[1] == '\n'; }

    // The next double quote or line feed, or the end, noting a carriage return on the way that
    // does not end the line.
    const char *nextMark()
    {
        for (;;) {
            const char *special = nextSpecial();
            if (special == end || *special != '\r')
                return special;
            lineHasReturn = lineHasReturn || !endsLine(special);
        }
    }

    // Goes on from pos, a line feed or the end, as if every special before it was taken.
    void restartAt(const char *pos)
    {
        // The next special is pos itself (a line feed) or the end: take it, and go on after it.
        blockAt = pos - begin;
        mask = specialsAt(begin, end, blockAt);
        if (pos != end)
            mask &= mask - 1;
    }
};

} // namespace

EVyrByteScanner::EVyrByteScanner(const char *begin, const char *end, QByteArray *scratch)
    : m_begin(begin)
    , m_pos(begin)
    , m_end(end)
    , m_blockAt(0)
    , m_mask(Cursor::specialsAt(begin, end, 0))
    , m_scratch(scratch)
{ }

bool EVyrByteScanner::nextEntry(Entry *entry)
{
    using namespace EVyrEntryMatch;
    const char *key[2];
    const char *value[2];
    Cursor cursor {m_begin, m_end, m_blockAt, m_mask, false};
    const char *const stop = m_end;
    const char *next = m_pos;
    while (next != stop) {
        // The line's first four quotes, from the quotes and line feeds ahead. A line is an
        // entry when its fourth quote is the quote of its last `";`. A line with many more
        // quotes is finished by library calls that skip long lines fast: its end, then its
        // last `";`.
        const char *const begin = next;
        const char *quotes[4];
        int quoteCount = 0;
        const char *pos = stop;
        cursor.lineHasReturn = false;
        while (quoteCount < 4 && (pos = cursor.nextMark()) != stop && *pos == '"')
            quotes[quoteCount++] = pos;
        const auto closes = [stop](const char *quote) {
            return quote + 1 != stop && quote[1] == ';';
        };
        bool closedByFourth = false;
        if (quoteCount == 4) {
            constexpr int fewQuotes = 8;
            int more = 0;
            bool laterClose = false;
            while (more < fewQuotes && (pos = cursor.nextMark()) != stop && *pos == '"') {
                laterClose = laterClose || closes(pos);
                ++more;
            }
            if (more == fewQuotes) {
                const char *const skipped = pos + 1;
                pos = findByte(skipped, stop, '\n');
                cursor.restartAt(pos);
                // The marks skipped over are not taken: look for a carriage return there.
                for (const char *c = skipped;
                     !cursor.lineHasReturn && (c = findByte(c, pos, '\r')) != pos; ++c)
                    cursor.lineHasReturn = !cursor.endsLine(c);
                closedByFourth = closes(quotes[3]) && !hasClose(quotes[3] + 2, pos);
            } else {
                closedByFourth = closes(quotes[3]) && !laterClose;
            }
        }
        const char *const end = pos;
        next = end == stop ? end : end + 1;

        // A carriage return before the line feed only ends the line; one anywhere else is
        // dropped from a copy of the line, which is then read again.
        if (cursor.lineHasReturn) {
            m_scratch->resize(int(end - begin));
            char *out = m_scratch->data();
            for (const char *c = begin; c != end; ++c) {
                if (*c != '\r')
                    *out++ = *c;
            }
            if (!matchLine<char>(m_scratch->constData(), out, key, value))
                continue;
        } else {
            if (!closedByFourth || !isSeparator(quotes[1] + 1, quotes[2]))
                continue;
            key[0] = quotes[0] + 1;
            key[1] = quotes[1];
            value[0] = quotes[2] + 1;
            value[1] = quotes[3];
        }
        entry->key = key[0];
        entry->keySize = key[1] - key[0];
        entry->value = value[0];
        entry->valueSize = value[1] - value[0];
        m_pos = next;
        m_blockAt = cursor.blockAt;
        m_mask = cursor.mask;
        return true;
    }
    m_pos = next;
    return false;
}

namespace {

#if !defined(EVYR_UTF8_VECTORS)
// One character of plain UTF-8 at pos, checked: returns its length, or 0 where it breaks
// plain UTF-8 (see isPlainUtf8): valid UTF-8 but for U+FEFF.
int plainCharacterAt(const unsigned char *pos, qsizetype left)
{
    const int length = EVyrModuleText::utf8SequenceLength(pos, left);
    if (length == 3 && pos[0] == 0xEF && pos[1] == 0xBB && pos[2] == 0xBF) // U+FEFF
        return 0;
    return length;
}
#endif

// One character of valid UTF-8 at *pos, decoded to *out; both move past it.
inline void decodeCharacter(const unsigned char **pos, char16_t **out)
{
    const unsigned char *p = *pos;
    const unsigned char lead = *p;
    char16_t *o = *out;
    if (lead < 0x80) {
        *o++ = lead;
        ++p;
    } else if (lead < 0xE0) {
        *o++ = char16_t((lead & 0x1F) << 6 | (p[1] & 0x3F));
        p += 2;
    } else if (lead < 0xF0) {
        *o++ = char16_t((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        p += 3;
    } else {
        const char32_t point = char32_t(lead & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12
            | char32_t(p[2] & 0x3F) << 6 | char32_t(p[3] & 0x3F);
        *o++ = char16_t(0xD7C0 + (point >> 10));
        *o++ = char16_t(0xDC00 | (point & 0x3FF));
        p += 4;
    }
    *pos = p;
    *out = o;
}

} // namespace

bool EVyrByteScanner::isPlainUtf8(const char *begin, const char *end)
{
    const auto *pos = reinterpret_cast<const unsigned char *>(begin);
    const auto *stop = reinterpret_cast<const unsigned char *>(end);
#if defined(EVYR_UTF8_VECTORS)
    return EVyrUtf8::isPlain(pos, stop);
#else
    while (pos != stop) {
        // ASCII, 32 bytes at a time, where an ASCII byte stands.
        while (*pos < 0x80 && stop - pos >= 32) {
            quint64 words[4];
            std::memcpy(words, pos, sizeof words);
            if ((words[0] | words[1] | words[2] | words[3]) & Q_UINT64_C(0x8080808080808080))
                break;
            pos += 32;
        }
        if (pos == stop)
            break;
        const int length = plainCharacterAt(pos, stop - pos);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
#endif
}

qsizetype EVyrByteScanner::toUtf16(const char *bytes, qsizetype size, char16_t *out)
{
    const auto *pos = reinterpret_cast<const unsigned char *>(bytes);
    const auto *stop = pos + size;
    char16_t *const start = out;
    while (pos != stop) {
#if defined(EVYR_UTF8_VECTORS)
        // 16 bytes at a time, and runs of characters of two or of three bytes. (out has room
        // for a unit per byte left, so 16 units can always be written where 16 bytes are.)
        using namespace EVyrUtf8;
        if (stop - pos >= 16) {
            const Vector block = load(pos);
            widen(block, out);
            const unsigned high = highBits(block);
            if (!high) {
                pos += 16;
                out += 16;
                continue;
            }
            // The ASCII before the first other byte is written already.
            const int ascii = int(qCountTrailingZeroBits(high));
            pos += ascii;
            out += ascii;
            if (stop - pos >= threesRead && decodeThrees(pos, out)) {
                pos += 3 * threes;
                out += threes;
                continue;
            }
            if (stop - pos >= 2 * twos && decodeTwos(pos, out)) {
                pos += 2 * twos;
                out += twos;
                continue;
            }
        }
#else
        // ASCII, a block at a time.
        constexpr int block = EVyrByteMask::asciiBlockSize;
        while (stop - pos >= block) {
            const char *bytes = reinterpret_cast<const char *>(pos);
            if (!EVyrByteMask::isAscii(bytes))
                break;
            EVyrByteMask::widenAscii(bytes, out);
            pos += block;
            out += block;
        }
        if (pos == stop)
            break;
#endif
        // A run of other characters too short for the vectors goes a character at a time, up
        // to the next ASCII byte.
        do
            decodeCharacter(&pos, &out);
        while (pos != stop && *pos >= 0x80);
    }
    return out - start;
}

// The text QTextStream makes of UTF-16 bytes after their byte-order mark (the code units as
// they are, lone surrogates too, a last odd byte dropped, every carriage return dropped), as
// generalized UTF-8 into out: UTF-8, except that a lone surrogate takes the three-byte form of
// its code point, so that every unit comes back exactly. The byte scanner then reads it as it
// reads a file in UTF-8.
void EVyrByteScanner::wtf8OfUtf16(const char *bytes, qsizetype size, bool bigEndian,
                                  QByteArray *out)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes);
    const int high = bigEndian ? 0 : 1;
    const auto unitAt = [in, high](qsizetype i) {
        return char16_t(in[2 * i + high] << 8 | in[2 * i + 1 - high]);
    };
    constexpr qsizetype block = EVyrByteMask::unitBlockSize;
    constexpr qsizetype piece = 16 * 1024; // units; the room for them is made a piece at a time
    const qsizetype units = size / 2;
    qsizetype written = 0;
    qsizetype i = 0;
    while (i < units) {
        const qsizetype stop = qMin(units, i + piece);
        // At most three bytes a unit, and one more for a pair whose second unit is past stop.
        const qsizetype room = written + 3 * (stop - i) + 1;
        if (out->size() < room)
            out->resize(int(qMax(room, 2 * qsizetype(out->size()))));
        char *const start = out->data();
        char *o = start + written;
        while (i < stop) {
            if (stop - i >= block && EVyrByteMask::narrowUnits(bytes + 2 * i, bigEndian, o)) {
                i += block;
                o += block;
                continue;
            }
            // A block with other text in it, a unit at a time.
            for (const qsizetype blockEnd = qMin(stop, i + block); i < blockEnd;) {
                const char16_t unit = unitAt(i);
                if (unit == u'\r')
                    ++i;
                else
                    i += EVyrByteScanner::putWtf8(unit, i + 1 < units ? unitAt(i + 1) : -1, &o);
            }
        }
        written = o - start;
    }
    out->resize(int(written));
}
