/*
    Finds the agent entries of an InfoPlist.strings text.

    An entry is one line holding, somewhere, a double quote, the key, a double quote, any
    number of spaces, "=", any number of spaces, a double quote, the value, a double quote
    and ";". The stretch runs from the line's first double quote to its last `";`, and it must
    hold exactly four double quotes. Text before and after it is ignored, so an entry inside
    a comment counts; a line holding two entries yields none. Key and value are taken
    verbatim: no trimming, no unescaping.

    The scanner is pure (text in, views out; no I/O, no messages) and reads each character
    a bounded number of times, so its cost is linear in the length of the text whatever the
    text holds. The dealer takes its entries; the inspection tool takes the verdict of every
    line.
*/
#ifndef EVYRENTRYSCANNER_H
#define EVYRENTRYSCANNER_H

#include <QStringView>

class EVyrEntryScanner
{
public:
    /// What a line is. Every verdict but Entry yields nothing; the ones after NotEntryLike
    /// name why a line that looks like an entry (it holds a double quote and "=") is none.
    enum Verdict {
        Entry,
        NotEntryLike, ///< no double quote or no "=" on the line
        BlankAroundEquals, ///< a tab or another blank than the space around "="
        BadSeparator, ///< something other than spaces and one "=" between key and value
        NoSemicolon, ///< no ";" right after the closing double quote
        SeveralEntries, ///< more than one entry (or a second `";`) on the line
        QuoteInside, ///< a double quote inside the key or the value (escaped or not)
        UnquotedKey, ///< the key is not in double quotes
        MissingQuote, ///< fewer than the four double quotes an entry needs
        BrokenLine, ///< the entry goes on at the next line
    };

    struct Line
    {
        QStringView text; ///< the line without its line feed
        int number = 0; ///< 1 for the first line
        Verdict verdict = NotEntryLike;
        QStringView key; ///< set for an Entry only
        QStringView value; ///< set for an Entry only
    };

    explicit EVyrEntryScanner(QStringView text);

    /// Moves to the next line that is an entry. Returns false at the end of the text.
    bool nextEntry(QStringView *key, QStringView *value);
    /// Moves to the next line, whatever it is. Returns false at the end of the text.
    bool nextLine(Line *line);

    /// The verdict on one line (without its line feed).
    static Line scanLine(QStringView line);

    /// A short English text for a verdict, for reports.
    static const char *describe(Verdict verdict);

private:
    const char16_t *m_pos;
    const char16_t *m_end;
    int m_lineNumber = 0;
    bool m_done = false;
};

#endif // EVYRENTRYSCANNER_H
