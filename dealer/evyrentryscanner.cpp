#include "evyrentryscanner.h"

#include <cstring>

namespace {

constexpr char16_t Quote = u'"';
constexpr char16_t Space = u' ';

// What the lint needs to tell why a line is no entry, gathered in one pass over the line.
// An entry needs exactly four double quotes up to and including the quote of the line's last
// `";`; they are the first four quotes of the line.
struct LineFacts
{
    const char16_t *quotes[4] = {};
    const char16_t *close = nullptr; // the quote of the last `";`
    int quoteCount = 0;
    int quotesAtClose = 0; // quotes up to and including close
    int closeCount = 0; // how many `";` the line holds
};

// The facts of the line [pos, end), which holds no line feed.
inline void gather(const char16_t *pos, const char16_t *end, LineFacts *facts)
{
    for (; pos != end; ++pos) {
        if (*pos != Quote)
            continue;
        if (facts->quoteCount < 4)
            facts->quotes[facts->quoteCount] = pos;
        ++facts->quoteCount;
        if (pos + 1 != end && pos[1] == u';') {
            facts->close = pos;
            facts->quotesAtClose = facts->quoteCount;
            ++facts->closeCount;
        }
    }
}

// The text between the key's closing quote and the value's opening quote must be ` *= *`.
inline bool isSeparator(const char16_t *pos, const char16_t *end)
{
    while (pos != end && *pos == Space)
        ++pos;
    if (pos == end || *pos != u'=')
        return false;
    ++pos;
    while (pos != end && *pos == Space)
        ++pos;
    return pos == end;
}

// The first c in [pos, end), or end. Lines are short: a plain loop beats a library call.
inline const char16_t *find(const char16_t *pos, const char16_t *end, char16_t c)
{
    while (pos != end && *pos != c)
        ++pos;
    return pos;
}

// Long lines are searched four UTF-16 units at a time, in a 64-bit word: whether any unit of
// block equals the unit that pattern repeats four times.
constexpr quint64 repeated(char16_t unit)
{
    return Q_UINT64_C(0x0001000100010001) * unit;
}

inline bool hasUnit(quint64 block, quint64 pattern)
{
    const quint64 x = block ^ pattern;
    return ((x - Q_UINT64_C(0x0001000100010001)) & ~x & Q_UINT64_C(0x8000800080008000)) != 0;
}

inline quint64 load(const char16_t *at)
{
    quint64 block;
    std::memcpy(&block, at, sizeof block);
    return block;
}

// The quote of the last `";` in [begin, end), or null. Walks backwards four units at a time,
// so that a long line without one costs little more than reading it.
inline const char16_t *lastClose(const char16_t *begin, const char16_t *end)
{
    const char16_t *pos = end;
    while (pos - begin > 4) {
        if (hasUnit(load(pos - 4), repeated(u';'))) {
            for (const char16_t *c = pos - 1; c >= pos - 4; --c) {
                if (*c == u';' && c[-1] == Quote)
                    return c - 1;
            }
        }
        pos -= 4;
    }
    for (const char16_t *c = pos - 1; c > begin; --c) {
        if (*c == u';' && c[-1] == Quote)
            return c - 1;
    }
    return nullptr;
}

// The entry of the line [begin, end), if it is one. Touches each character a bounded number
// of times: one backward walk to the last `";`, then at most four searches for a quote.
inline bool matchLine(const char16_t *begin, const char16_t *end, QStringView *key,
                      QStringView *value)
{
    if (end - begin < 6) // the shortest entry is `""="";`
        return false;
    const char16_t *close = lastClose(begin, end);
    if (!close)
        return false;

    // Exactly four quotes up to and including close: the first three before it, the fourth
    // is close itself.
    const char16_t *quotes[4];
    const char16_t *from = begin;
    for (int i = 0; i < 3; ++i) {
        quotes[i] = find(from, close, Quote);
        if (quotes[i] == close)
            return false;
        from = quotes[i] + 1;
    }
    quotes[3] = find(from, close + 1, Quote);
    if (quotes[3] != close || !isSeparator(quotes[1] + 1, quotes[2]))
        return false;
    *key = QStringView(quotes[0] + 1, quotes[1]);
    *value = QStringView(quotes[2] + 1, quotes[3]);
    return true;
}

inline bool isBlank(char16_t c)
{
    // The blanks a person may type around "=" that the entry rule does not accept.
    return c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x00A0 || c == 0x2000
        || (c > 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

EVyrEntryScanner::Verdict classify(const char16_t *begin, const char16_t *end,
                                   const LineFacts &facts)
{
    using V = EVyrEntryScanner;
    const char16_t *equals = nullptr;
    for (const char16_t *p = begin; p != end; ++p) {
        if (*p == u'=') {
            equals = p;
            break;
        }
    }
    if (facts.quoteCount == 0 || !equals)
        return V::NotEntryLike;

    if (facts.quotesAtClose == 4) {
        // Four quotes, so the separator is what is wrong.
        bool onlyBlanks = true;
        int equalsCount = 0;
        for (const char16_t *p = facts.quotes[1] + 1; p != facts.quotes[2]; ++p) {
            if (*p == u'=')
                ++equalsCount;
            else if (*p != Space && !isBlank(*p))
                onlyBlanks = false;
        }
        return onlyBlanks && equalsCount == 1 ? V::BlankAroundEquals : V::BadSeparator;
    }

    // An "=" before the first quote, with the line not starting at a quote: `key = "value";`.
    const char16_t *first = begin;
    while (first != end && (*first == Space || isBlank(*first)))
        ++first;
    if (*first != Quote && equals < facts.quotes[0])
        return V::UnquotedKey;

    if (!facts.close) {
        // An odd number of quotes leaves a quoted text open; a line ending in "=" waits for
        // its value. Both are entries broken over two lines.
        const char16_t *last = end;
        while (last != begin && (last[-1] == Space || isBlank(last[-1])))
            --last;
        if (facts.quoteCount % 2 == 1 || (last != begin && last[-1] == u'='))
            return V::BrokenLine;
        return V::NoSemicolon;
    }
    if (facts.quotesAtClose > 4)
        return facts.closeCount > 1 ? V::SeveralEntries : V::QuoteInside;
    return V::MissingQuote;
}

} // namespace

EVyrEntryScanner::EVyrEntryScanner(QStringView text)
    : m_pos(text.utf16())
    , m_end(text.utf16() + text.size())
{ }

// The end of the line that starts at pos: its line feed, or end.
static inline const char16_t *lineEnd(const char16_t *pos, const char16_t *end)
{
    while (end - pos >= 4 && !hasUnit(load(pos), repeated(u'\n')))
        pos += 4;
    while (pos != end && *pos != u'\n')
        ++pos;
    return pos;
}

bool EVyrEntryScanner::nextEntry(QStringView *key, QStringView *value)
{
    while (!m_done) {
        const char16_t *begin = m_pos;
        const char16_t *end = lineEnd(begin, m_end);
        ++m_lineNumber;
        if (end == m_end)
            m_done = true;
        else
            m_pos = end + 1;
        if (matchLine(begin, end, key, value))
            return true;
    }
    return false;
}

bool EVyrEntryScanner::nextLine(Line *line)
{
    if (m_done)
        return false;
    const char16_t *begin = m_pos;
    const char16_t *end = lineEnd(begin, m_end);
    if (end == m_end)
        m_done = true;
    else
        m_pos = end + 1;
    *line = Line();
    line->text = QStringView(begin, end);
    line->number = ++m_lineNumber;
    if (matchLine(begin, end, &line->key, &line->value)) {
        line->verdict = Entry;
    } else {
        // Why not: the slower walk that gathers every fact of the line.
        LineFacts facts;
        gather(begin, end, &facts);
        line->verdict = classify(begin, end, facts);
    }
    return true;
}

EVyrEntryScanner::Line EVyrEntryScanner::scanLine(QStringView line)
{
    // A line feed ends the line; what follows it is not part of it.
    EVyrEntryScanner scanner(line);
    Line result;
    scanner.nextLine(&result);
    return result;
}

const char *EVyrEntryScanner::describe(Verdict verdict)
{
    switch (verdict) {
    case Entry:
        return "entry";
    case NotEntryLike:
        return "not an entry";
    case BlankAroundEquals:
        return "a tab or other blank around \"=\" (only spaces are allowed)";
    case BadSeparator:
        return "something other than spaces and one \"=\" between key and value";
    case NoSemicolon:
        return "no \";\" right after the closing quote";
    case SeveralEntries:
        return "more than one entry on the line";
    case QuoteInside:
        return "a double quote inside the key or the value (a backslash does not escape it)";
    case UnquotedKey:
        return "the key is not in double quotes";
    case MissingQuote:
        return "a double quote is missing";
    case BrokenLine:
        return "an entry broken over two lines";
    }
    return "";
}
