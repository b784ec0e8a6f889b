#include "evyrentryscanner.h"

namespace {

constexpr char16_t Quote = u'"';
constexpr char16_t Space = u' ';

// The facts one pass over a line gathers. An entry needs exactly four double quotes up to and
// including the quote of the line's last `";`; they are the first four quotes of the line.
struct LineFacts
{
    const char16_t *quotes[4] = {};
    const char16_t *close = nullptr; // the quote of the last `";`
    int quoteCount = 0;
    int quotesAtClose = 0; // quotes up to and including close
    int closeCount = 0; // how many `";` the line holds
};

// Walks [pos, end) up to the first line feed; returns the line's end (the feed or end).
inline const char16_t *gather(const char16_t *pos, const char16_t *end, LineFacts *facts)
{
    for (; pos != end; ++pos) {
        const char16_t c = *pos;
        if (c == u'\n')
            break;
        if (c != Quote)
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
    return pos;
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

inline bool isEntry(const LineFacts &facts)
{
    return facts.quotesAtClose == 4 && isSeparator(facts.quotes[1] + 1, facts.quotes[2]);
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

bool EVyrEntryScanner::nextEntry(QStringView *key, QStringView *value)
{
    while (!m_done) {
        LineFacts facts;
        const char16_t *lineEnd = gather(m_pos, m_end, &facts);
        ++m_lineNumber;
        if (lineEnd == m_end)
            m_done = true;
        else
            m_pos = lineEnd + 1;
        if (isEntry(facts)) {
            *key = QStringView(facts.quotes[0] + 1, facts.quotes[1]);
            *value = QStringView(facts.quotes[2] + 1, facts.quotes[3]);
            return true;
        }
    }
    return false;
}

bool EVyrEntryScanner::nextLine(Line *line)
{
    if (m_done)
        return false;
    const char16_t *begin = m_pos;
    LineFacts facts;
    const char16_t *lineEnd = gather(begin, m_end, &facts);
    if (lineEnd == m_end)
        m_done = true;
    else
        m_pos = lineEnd + 1;
    *line = Line();
    line->text = QStringView(begin, lineEnd);
    line->number = ++m_lineNumber;
    if (isEntry(facts)) {
        line->verdict = Entry;
        line->key = QStringView(facts.quotes[0] + 1, facts.quotes[1]);
        line->value = QStringView(facts.quotes[2] + 1, facts.quotes[3]);
    } else {
        line->verdict = classify(begin, lineEnd, facts);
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
