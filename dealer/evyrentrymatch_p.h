/*
    The entry rule on one line, for text in any code unit: UTF-16 (the entry scanner) or UTF-8
    bytes (the dealer's own read). Every character the rule looks at (the double quote, "=",
    the space, ";") is ASCII, and in UTF-8 an ASCII byte is never part of another character,
    so the rule finds the same entry at the same places in both forms.
*/
#ifndef EVYRENTRYMATCH_P_H
#define EVYRENTRYMATCH_P_H

#include <QtGlobal>

#include <cstring>

namespace EVyrEntryMatch {

// Long lines are searched a 64-bit word at a time: four UTF-16 units or eight bytes.
template<typename Char>
struct Word;

template<>
struct Word<char16_t>
{
    static constexpr int units = 4;
    static constexpr quint64 ones = Q_UINT64_C(0x0001000100010001);
    static constexpr quint64 highs = Q_UINT64_C(0x8000800080008000);
    static constexpr quint64 unit(char16_t c) { return c; }
};

template<>
struct Word<char>
{
    static constexpr int units = 8;
    static constexpr quint64 ones = Q_UINT64_C(0x0101010101010101);
    static constexpr quint64 highs = Q_UINT64_C(0x8080808080808080);
    static constexpr quint64 unit(char c) { return static_cast<unsigned char>(c); }
};

/// The word that holds c in each of its units.
template<typename Char>
constexpr quint64 repeated(Char c)
{
    return Word<Char>::ones * Word<Char>::unit(c);
}

/// Whether any unit of block equals the unit that pattern repeats.
template<typename Char>
inline bool hasUnit(quint64 block, quint64 pattern)
{
    const quint64 x = block ^ pattern;
    return ((x - Word<Char>::ones) & ~x & Word<Char>::highs) != 0;
}

template<typename Char>
inline quint64 load(const Char *at)
{
    quint64 block;
    std::memcpy(&block, at, sizeof block);
    return block;
}

/// The first c in [pos, end), or end. Lines are short: for UTF-16 a plain loop beats a
/// library call; bytes have memchr, which reads a vector register at a time.
template<typename Char>
inline const Char *find(const Char *pos, const Char *end, Char c)
{
    while (pos != end && *pos != c)
        ++pos;
    return pos;
}

template<>
inline const char *find(const char *pos, const char *end, char c)
{
    const void *found = std::memchr(pos, c, size_t(end - pos));
    return found ? static_cast<const char *>(found) : end;
}

/// Whether [pos, end), the text between the key's closing quote and the value's opening
/// quote, is ` *= *`.
template<typename Char>
inline bool isSeparator(const Char *pos, const Char *end)
{
    while (pos != end && *pos == Char(' '))
        ++pos;
    if (pos == end || *pos != Char('='))
        return false;
    ++pos;
    while (pos != end && *pos == Char(' '))
        ++pos;
    return pos == end;
}

/// The quote of the last `";` in [begin, end), or null. Walks backwards a word at a time, so
/// that a long line without one costs little more than reading it.
template<typename Char>
inline const Char *lastClose(const Char *begin, const Char *end)
{
    constexpr int units = Word<Char>::units;
    const Char *pos = end;
    while (pos - begin > units) {
        if (hasUnit<Char>(load(pos - units), repeated(Char(';')))) {
            for (const Char *c = pos - 1; c >= pos - units; --c) {
                if (*c == Char(';') && c[-1] == Char('"'))
                    return c - 1;
            }
        }
        pos -= units;
    }
    for (const Char *c = pos - 1; c > begin; --c) {
        if (*c == Char(';') && c[-1] == Char('"'))
            return c - 1;
    }
    return nullptr;
}

/// The entry of the line [begin, end), which holds no line feed, if it is one: its key is
/// [key[0], key[1]) and its value [value[0], value[1]). Touches each character a bounded number
/// of times: one backward walk to the last `";`, then at most four searches for a quote.
template<typename Char>
inline bool matchLine(const Char *begin, const Char *end, const Char *key[2], const Char *value[2])
{
    if (end - begin < 6) // the shortest entry is `""="";`
        return false;
    const Char *close = lastClose(begin, end);
    if (!close)
        return false;

    // Exactly four quotes up to and including close: the first three before it, the fourth
    // is close itself.
    const Char *quotes[4];
    const Char *from = begin;
    for (int i = 0; i < 3; ++i) {
        quotes[i] = find(from, close, Char('"'));
        if (quotes[i] == close)
            return false;
        from = quotes[i] + 1;
    }
    quotes[3] = find(from, close + 1, Char('"'));
    if (quotes[3] != close || !isSeparator(quotes[1] + 1, quotes[2]))
        return false;
    key[0] = quotes[0] + 1;
    key[1] = quotes[1];
    value[0] = quotes[2] + 1;
    value[1] = quotes[3];
    return true;
}

} // namespace EVyrEntryMatch

#endif // EVYRENTRYMATCH_P_H
