// The characters of Apple's old-style property lists (evyrstringslexer_p.h).
#include "evyrstringslexer_p.h"

#include "evyrappletext.h"

bool EVyrStringsLexer::skipSpace()
{
    while (pos < end) {
        const char16_t c = *pos;
        if (c == u'\n') {
            ++line;
            ++pos;
        } else if (isSpace(c)) {
            ++pos;
        } else if (c == u'/' && pos + 1 < end && pos[1] == u'*') {
            const int first = line;
            pos += 2;
            while (pos < end && !(*pos == u'*' && pos + 1 < end && pos[1] == u'/')) {
                if (*pos == u'\n')
                    ++line;
                ++pos;
            }
            // A comment never closed runs to the end of the text, for Apple too.
            if (pos >= end) {
                result->openCommentLine = first;
                return true;
            }
            pos += 2;
            if (first == line)
                result->oneLineComments.append(line);
        } else if (c == u'/' && pos + 1 < end && pos[1] == u'/') {
            // A line comment ends at any line end Apple knows: LF, CR, U+2028, U+2029.
            while (pos < end && *pos != u'\n' && *pos != u'\r' && *pos != 0x2028 && *pos != 0x2029)
                ++pos;
        } else {
            return true;
        }
    }
    return true;
}

bool EVyrStringsLexer::readString(QString *out, bool *quoted, bool *escapes, const char *what)
{
    if (pos >= end) {
        fail(QLatin1String("the file ends where ") + QLatin1String(what)
             + QLatin1String(" should be"));
        return false;
    }
    // Apple's quotes are " and '; a string ends at the quote it opened with.
    const char16_t quote = *pos;
    if (quote != u'"' && quote != u'\'') {
        *quoted = false;
        return readUnquoted(out, what);
    }
    *quoted = true;
    const int first = line;
    ++pos;
    const char16_t *const afterQuote = pos;
    bool backslashAtEnd = false;
    // Runs of plain characters are copied whole; escapes one at a time.
    QString text;
    const char16_t *run = pos;
    while (pos < end && *pos != quote) {
        const char16_t c = *pos;
        if (c != u'\\') {
            if (c == u'\n')
                ++line;
            ++pos;
            continue;
        }
        text.append(QStringView(run, pos - run));
        if (++pos >= end) {
            backslashAtEnd = true;
            break;
        }
        *escapes = true;
        appendEscape(*pos++, &text);
        run = pos;
    }
    if (pos >= end) {
        // Apple goes back to just after the quote (not from a backslash at the very end),
        // where an array around it may still find its ")".
        if (!backslashAtEnd)
            pos = afterQuote;
        line = first;
        fail(QLatin1String("a quoted string opened here is never closed"));
        return false;
    }
    text.append(QStringView(run, pos - run));
    ++pos; // the closing quote
    *out = text;
    return true;
}

bool EVyrStringsLexer::readUnquoted(QString *out, const char *what)
{
    const char16_t *start = pos;
    while (pos < end && isUnquotedCharacter(*pos))
        ++pos;
    if (pos == start) {
        fail(QLatin1String("unexpected character '") + QChar(*pos) + QLatin1String("' where ")
             + QLatin1String(what) + QLatin1String(" should be"));
        return false;
    }
    *out = QStringView(start, pos - start).toString();
    return true;
}

void EVyrStringsLexer::appendEscape(char16_t c, QString *text)
{
    switch (c) {
    case u'a':
        text->append(QChar(0x07));
        break;
    case u'b':
        text->append(QChar(0x08));
        break;
    case u'f':
        text->append(QChar(0x0c));
        break;
    case u'n':
        text->append(QChar(0x0a));
        break;
    case u'r':
        text->append(QChar(0x0d));
        break;
    case u't':
        text->append(QChar(0x09));
        break;
    case u'v':
        text->append(QChar(0x0b));
        break;
    case u'U': {
        int value = 0;
        int digits = 0;
        while (digits < 4 && pos < end && hexValue(*pos) >= 0) {
            value = value * 16 + hexValue(*pos++);
            ++digits;
        }
        // Without a hex digit Apple reads U+0000 (the value of no digits).
        text->append(QChar(char16_t(value)));
        break;
    }
    default:
        if (c >= u'0' && c <= u'7') {
            // One to three octal digits, up to the first that is not one; the byte they
            // make (the low eight bits: \777 is 0xFF) read as NextStep Latin, U+0000 for
            // a byte NextStep leaves undefined.
            uint value = c - u'0';
            for (int digits = 1; digits < 3 && pos < end && *pos >= u'0' && *pos <= u'7'; ++digits)
                value = value * 8 + (*pos++ - u'0');
            text->append(QChar(EVyrAppleText::nextStepLatin(uchar(value))));
        } else {
            if (c == u'\n')
                ++line;
            text->append(QChar(c)); // \" \' \\ and any other character stand for themselves
        }
        break;
    }
}
