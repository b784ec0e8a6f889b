#include "evyrbytescanner.h"

#include "evyrbytemask_p.h"
#include "evyrentrymatch_p.h"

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

inline bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

EVyrByteScanner::EVyrByteScanner(const char *begin, const char *end, QByteArray *scratch)
    : m_begin(begin)
    , m_pos(begin)
    , m_end(end)
    , m_blockAt(0)
    , m_mask(specialsAt(0))
    , m_scratch(scratch)
{ }

quint64 EVyrByteScanner::specialsAt(qsizetype blockAt) const
{
    const char *block = m_begin + blockAt;
    if (m_end - block >= EVyrByteMask::blockSize)
        return EVyrByteMask::specials(block);
    return block < m_end ? EVyrByteMask::specialsOfTail(block, m_end) : 0;
}

void EVyrByteScanner::restartAt(const char *pos)
{
    // The next special is pos itself (a line feed) or the end: take it, and go on after it.
    m_blockAt = pos - m_begin;
    m_mask = specialsAt(m_blockAt);
    if (pos != m_end)
        m_mask &= m_mask - 1;
}

inline const char *EVyrByteScanner::nextSpecial()
{
    while (!m_mask) {
        m_blockAt += EVyrByteMask::blockSize;
        if (m_blockAt >= m_end - m_begin)
            return m_end;
        m_mask = specialsAt(m_blockAt);
    }
    const char *special = m_begin + m_blockAt + EVyrByteMask::firstMarked(m_mask);
    m_mask &= m_mask - 1;
    return special;
}

inline bool EVyrByteScanner::endsLine(const char *pos) const
{
    // A carriage return before the line feed, or at the very end, only ends the line.
    return pos + 1 == m_end || pos[1] == '\n';
}

inline const char *EVyrByteScanner::nextMark()
{
    for (;;) {
        const char *special = nextSpecial();
        if (special == m_end || *special != '\r')
            return special;
        m_lineHasReturn = m_lineHasReturn || !endsLine(special);
    }
}

bool EVyrByteScanner::nextEntry(Entry *entry)
{
    using namespace EVyrEntryMatch;
    const char *key[2];
    const char *value[2];
    while (m_pos != m_end) {
        // The line's first four quotes, from the quotes and line feeds ahead. A line is an
        // entry when its fourth quote is the quote of its last `";`. A line with many more
        // quotes is finished by library calls that skip long lines fast: its end, then its
        // last `";`.
        const char *const begin = m_pos;
        const char *quotes[4];
        int quoteCount = 0;
        const char *pos = m_end;
        m_lineHasReturn = false;
        while (quoteCount < 4 && (pos = nextMark()) != m_end && *pos == '"')
            quotes[quoteCount++] = pos;
        const auto closes = [this](const char *quote) {
            return quote + 1 != m_end && quote[1] == ';';
        };
        bool closedByFourth = false;
        if (quoteCount == 4) {
            constexpr int fewQuotes = 8;
            int more = 0;
            bool laterClose = false;
            while (more < fewQuotes && (pos = nextMark()) != m_end && *pos == '"') {
                laterClose = laterClose || closes(pos);
                ++more;
            }
            if (more == fewQuotes) {
                const char *const skipped = pos + 1;
                pos = findByte(skipped, m_end, '\n');
                restartAt(pos);
                // The marks skipped over are not taken: look for a carriage return there.
                for (const char *c = skipped;
                     !m_lineHasReturn && (c = findByte(c, pos, '\r')) != pos; ++c)
                    m_lineHasReturn = !endsLine(c);
                closedByFourth = closes(quotes[3]) && !hasClose(quotes[3] + 2, pos);
            } else {
                closedByFourth = closes(quotes[3]) && !laterClose;
            }
        }
        const char *const end = pos;
        m_pos = end == m_end ? end : end + 1;

        // A carriage return before the line feed only ends the line; one anywhere else is
        // dropped from a copy of the line, which is then read again.
        if (m_lineHasReturn) {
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
        return true;
    }
    return false;
}

bool EVyrByteScanner::isPlainUtf8(const char *begin, const char *end)
{
    const auto *pos = reinterpret_cast<const unsigned char *>(begin);
    const auto *stop = reinterpret_cast<const unsigned char *>(end);
    while (pos != stop) {
        // ASCII, sixteen bytes at a time.
        while (stop - pos >= 16) {
            quint64 low;
            quint64 high;
            std::memcpy(&low, pos, 8);
            std::memcpy(&high, pos + 8, 8);
            if ((low | high) & Q_UINT64_C(0x8080808080808080))
                break;
            pos += 16;
        }
        if (pos == stop)
            break;
        const unsigned char lead = *pos;
        if (lead < 0x80) {
            ++pos;
            continue;
        }
        const qsizetype left = stop - pos;
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 2 || !isContinuation(pos[1]))
                return false;
            pos += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (left < 3 || !isContinuation(pos[1]) || !isContinuation(pos[2]))
                return false;
            if ((lead == 0xE0 && pos[1] < 0xA0) // overlong
                || (lead == 0xED && pos[1] > 0x9F) // a surrogate
                || (lead == 0xEF && pos[1] == 0xBB && pos[2] == 0xBF)) // U+FEFF
                return false;
            pos += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (left < 4 || !isContinuation(pos[1]) || !isContinuation(pos[2])
                || !isContinuation(pos[3]))
                return false;
            if ((lead == 0xF0 && pos[1] < 0x90) // overlong
                || (lead == 0xF4 && pos[1] > 0x8F)) // above U+10FFFF
                return false;
            pos += 4;
        } else {
            return false;
        }
    }
    return true;
}

qsizetype EVyrByteScanner::toUtf16(const char *bytes, qsizetype size, char16_t *out)
{
    const auto *pos = reinterpret_cast<const unsigned char *>(bytes);
    const auto *stop = pos + size;
    char16_t *const start = out;
    while (pos != stop) {
        // ASCII, a block at a time.
        constexpr int block = EVyrByteMask::blockSize;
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
        const unsigned char lead = *pos;
        if (lead < 0x80) {
            *out++ = lead;
            ++pos;
        } else if (lead < 0xE0) {
            *out++ = char16_t((lead & 0x1F) << 6 | (pos[1] & 0x3F));
            pos += 2;
        } else if (lead < 0xF0) {
            *out++ = char16_t((lead & 0x0F) << 12 | (pos[1] & 0x3F) << 6 | (pos[2] & 0x3F));
            pos += 3;
        } else {
            const char32_t point = char32_t(lead & 0x07) << 18 | char32_t(pos[1] & 0x3F) << 12
                | char32_t(pos[2] & 0x3F) << 6 | char32_t(pos[3] & 0x3F);
            *out++ = char16_t(0xD7C0 + (point >> 10));
            *out++ = char16_t(0xDC00 | (point & 0x3FF));
            pos += 4;
        }
    }
    return out - start;
}
