#include "evyrentryscanner.h"

#include "evyrentrymatch_p.h"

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

// The entry of the line [begin, end), if it is one.
inline bool matchLine(const char16_t *begin, const char16_t *end, QStringView *key,
                      QStringView *value)
{
    const char16_t *keySpan[2];
    const char16_t *valueSpan[2];
    if (!EVyrEntryMatch::matchLine(begin, end, keySpan, valueSpan))
        return false;
    *key = QStringView(keySpan[0], keySpan[1]);
    *value = QStringView(valueSpan[0], valueSpan[1]);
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
    using namespace EVyrEntryMatch;
    while (end - pos >= 4 && !hasUnit<char16_t>(load(pos), repeated(u'\n')))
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
