#include "evyrstringsreader.h"

#include "evyrappletext.h"

namespace {

// The characters an unquoted string may hold in Apple's old-style property lists.
bool isUnquotedCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
        || c == u'_' || c == u'$' || c == u'/' || c == u':' || c == u'.' || c == u'-';
}

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'
        || c == 0x2028 || c == 0x2029;
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

class Parser
{
public:
    Parser(QStringView text, EVyrStringsReader::Result *result)
        : begin(text.utf16())
        , pos(text.utf16())
        , end(text.utf16() + text.size())
        , result(result)
    { }

    void run()
    {
        if (!skipSpace())
            return;
        // The first object decides the form: a braced dictionary, or a strings file (the
        // entries of a dictionary without its braces). A file of nothing but blanks and
        // comments is an empty dictionary.
        if (pos < end && *pos == u'{') {
            ++pos;
            if (!readDictionary(&result->entries) || !skipSpace())
                return;
            if (pos < end)
                return fail(QStringLiteral("more after the closing \"}\" of the dictionary"));
        } else if (pos < end && (*pos == u'(' || *pos == u'<')) {
            return fail(*pos == u'(' ? QStringLiteral("the file holds an array, not entries")
                                     : QStringLiteral("the file holds data, not entries"));
        } else if (pos < end && !firstObjectReads()) {
            return;
        } else if (!readEntries(&result->entries, false)) {
            return;
        }
        finish();
    }

private:
    // Apple first reads the file's first object alone, and rejects the file where that fails:
    // a character that starts no object, or a quoted string never closed. (Where it reads,
    // the file is read again from its start as entries.)
    bool firstObjectReads()
    {
        const char16_t c = *pos;
        if (c == u'"' || c == u'\'') {
            if (quoteEnd(pos) == Closed)
                return true;
            fail(QStringLiteral("the file's first string is a quoted string never closed"));
            return false;
        }
        if (isUnquotedCharacter(c))
            return true;
        fail(QLatin1String("the file starts with the character '") + QChar(c)
             + QLatin1String("', which starts no entry"));
        return false;
    }

    // How the quoted string whose opening quote stands at at ends: closed, or at the end of
    // the text, or with a backslash that is the text's last character (where Apple does not
    // go back to the quote). A backslash takes the character after it along.
    enum QuoteEnd { Closed, Unclosed, BackslashAtEnd };
    QuoteEnd quoteEnd(const char16_t *at) const
    {
        const char16_t quote = *at++;
        while (at < end && *at != quote) {
            if (*at == u'\\' && end - at < 2)
                return BackslashAtEnd;
            at += *at == u'\\' ? 2 : 1;
        }
        return at < end ? Closed : Unclosed;
    }

    // The entries of a dictionary, up to where no key follows. At the top of a strings file
    // that is where Apple stops reading and keeps what it read (a stray character, a quote
    // never closed); in braces, the closing brace must stand there.
    bool readEntries(QVector<EVyrStringsReader::Entry> *entries, bool braced)
    {
        for (;;) {
            if (!skipSpace())
                return false;
            if (pos >= end || (braced && *pos == u'}'))
                return true;
            const char16_t c = *pos;
            if (c != u'"' && c != u'\'' && !isUnquotedCharacter(c)) {
                if (braced)
                    return true; // the caller wants its "}"
                stop(QLatin1String("an unexpected character '") + QChar(c) + QLatin1Char('\''));
                return true;
            }
            EVyrStringsReader::Entry entry;
            entry.line = line;
            entry.start = int(pos - begin);
            const int keyLine = line;
            const char16_t *keyStart = pos;
            if (!readString(&entry.key, &entry.quotedKey, &entry.escapes, "a key")) {
                if (braced) {
                    // Apple goes back to just after the quote, where the closing brace must
                    // stand (not after a backslash at the very end: that reads no brace).
                    if (quoteEnd(keyStart) == BackslashAtEnd)
                        return false;
                    result->ok = true;
                    result->error.clear();
                    result->errorLine = 0;
                    pos = keyStart + 1;
                    line = keyLine;
                    return true;
                }
                // A quoted key never closed: Apple keeps the entries before it.
                result->ok = true;
                result->error.clear();
                result->errorLine = 0;
                pos = keyStart;
                line = keyLine;
                stop(QStringLiteral("a quoted string that is never closed"));
                pos = end;
                return true;
            }
            if (!skipSpace())
                return false;
            if (pos < end && *pos == u';') {
                entry.shorthand = true;
                entry.value = entry.key;
            } else if (pos < end && *pos == u'=') {
                ++pos;
                if (!readValue(&entry))
                    return false;
                const int valueEndLine = line;
                if (!skipSpace())
                    return false;
                if (pos >= end || *pos != u';') {
                    // Said on the line of the value, not where the next entry starts.
                    line = valueEndLine;
                    fail(QLatin1String("no \";\" after the value of \"") + entry.key
                         + QLatin1String("\", an entry the module passes over too"));
                    return false;
                }
            } else {
                fail(pos >= end ? QLatin1String("the file ends after the key \"") + entry.key
                             + QLatin1String("\"")
                                : QLatin1String("\"=\" or \";\" expected after \"") + entry.key
                             + QLatin1String("\""));
                return false;
            }
            ++pos; // the ";"
            entry.lastLine = line;
            entry.end = int(pos - begin);
            if (entries)
                entries->append(entry);
        }
    }

    bool readDictionary(QVector<EVyrStringsReader::Entry> *entries)
    {
        if (!readEntries(entries, true) || !skipSpace())
            return false;
        if (pos >= end || *pos != u'}') {
            fail(QStringLiteral("a dictionary opened with \"{\" is never closed"));
            return false;
        }
        ++pos;
        return true;
    }

    // Any value Apple takes: a string, a dictionary, an array or data.
    bool readValue(EVyrStringsReader::Entry *entry)
    {
        if (!skipSpace())
            return false;
        if (pos >= end) {
            fail(QStringLiteral("the file ends where a value should be"));
            return false;
        }
        const char16_t c = *pos;
        if (depth + 1 > maxDepth) {
            // Apple's limit: a value inside more than 511 nested dictionaries and arrays.
            fail(QStringLiteral("values nested more than %1 levels deep, which Apple rejects")
                     .arg(maxDepth));
            return false;
        }
        if (c == u'{' || c == u'(' || c == u'<') {
            entry->kind = c == u'{' ? EVyrStringsReader::Dictionary
                : c == u'('         ? EVyrStringsReader::Array
                                    : EVyrStringsReader::Data;
            entry->value = c == u'{' ? QStringLiteral("<a dictionary>")
                : c == u'('          ? QStringLiteral("<an array>")
                                     : QStringLiteral("<data>");
            ++pos;
            ++depth;
            const bool read = c == u'{' ? readDictionary(nullptr)
                : c == u'('             ? readArray()
                                        : readData();
            --depth;
            return read;
        }
        bool quoted = true;
        return readString(&entry->value, &quoted, &entry->escapes, "a value");
    }

    bool readArray()
    {
        for (;;) {
            if (!skipSpace())
                return false;
            if (pos < end && *pos == u')') {
                ++pos;
                return true;
            }
            if ((*pos == u'"' || *pos == u'\'') && quoteEnd(pos) != Closed) {
                // Apple reads no element there and goes back to just after the quote, where
                // the closing parenthesis must stand (after a backslash at the very end, it
                // stays at the end).
                const bool atEnd = quoteEnd(pos) == BackslashAtEnd;
                ++pos;
                if (!atEnd && pos < end && *pos == u')') {
                    ++pos;
                    return true;
                }
                fail(QStringLiteral("an array opened with \"(\" is never closed"));
                return false;
            }
            EVyrStringsReader::Entry element;
            if (!readValue(&element)) {
                // Apple reads no element there and wants the ")" where the element's reading
                // stopped: an element it cannot read is dropped when one stands there.
                const EVyrStringsReader::Result failed = *result;
                result->ok = true;
                result->error.clear();
                result->errorLine = 0;
                if (skipSpace() && pos < end && *pos == u')') {
                    ++pos;
                    return true;
                }
                *result = failed;
                return false;
            }
            if (!skipSpace())
                return false;
            if (pos < end && *pos == u',') {
                ++pos;
                continue;
            }
            if (pos >= end || *pos != u')') {
                fail(QStringLiteral("an array opened with \"(\" is never closed"));
                return false;
            }
        }
    }

    // Data as Apple reads it: hex digits in adjacent pairs (a character counts by its low
    // byte alone), blanks (space, tab, LF, CR, U+2028, U+2029) only between pairs, up to ">".
    bool readData()
    {
        const auto digit = [](char16_t c) { return hexValue(char16_t(c & 0xFF)) >= 0; };
        while (pos < end && *pos != u'>') {
            const char16_t c = *pos;
            if (digit(c)) {
                if (pos + 1 >= end || !digit(pos[1])) {
                    ++pos; // Apple stands after the lone digit
                    fail(QStringLiteral("data of an odd number of hex digits"));
                    return false;
                }
                pos += 2;
            } else if (c == u' ' || c == u'\n' || c == u'\t' || c == u'\r' || c == 0x2028
                       || c == 0x2029) {
                line += c == u'\n';
                ++pos;
            } else {
                fail(QStringLiteral("data holds a character that is no hex digit"));
                return false;
            }
        }
        if (pos >= end) {
            fail(QStringLiteral("data opened with \"<\" is never closed"));
            return false;
        }
        ++pos;
        return true;
    }

    void stop(const QString &reason)
    {
        result->stopLine = line;
        result->stopReason = reason;
        pos = end;
    }

    void finish() { result->lineCount = line; }

    void fail(const QString &error)
    {
        result->ok = false;
        result->errorLine = line;
        result->error = error;
        finish();
    }

    // Skips blanks and comments. (True: Apple has no error here.)
    bool skipSpace()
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
                while (pos < end && *pos != u'\n' && *pos != u'\r' && *pos != 0x2028
                       && *pos != 0x2029)
                    ++pos;
            } else {
                return true;
            }
        }
        return true;
    }

    bool readString(QString *out, bool *quoted, bool *escapes, const char *what)
    {
        if (pos >= end) {
            fail(QLatin1String("the file ends where ") + QLatin1String(what)
                 + QLatin1String(" should be"));
            return false;
        }
        // Apple's quotes are " and '; a string ends at the quote it opened with.
        const char16_t quote = *pos;
        if (quote != u'"' && quote != u'\'') {
            const char16_t *start = pos;
            while (pos < end && isUnquotedCharacter(*pos))
                ++pos;
            if (pos == start) {
                fail(QLatin1String("unexpected character '") + QChar(*pos)
                     + QLatin1String("' where ") + QLatin1String(what)
                     + QLatin1String(" should be"));
                return false;
            }
            *quoted = false;
            *out = QStringView(start, pos - start).toString();
            return true;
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
            char16_t c = *pos;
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
            c = *pos++;
            switch (c) {
            case u'a':
                text.append(QChar(0x07));
                break;
            case u'b':
                text.append(QChar(0x08));
                break;
            case u'f':
                text.append(QChar(0x0c));
                break;
            case u'n':
                text.append(QChar(0x0a));
                break;
            case u'r':
                text.append(QChar(0x0d));
                break;
            case u't':
                text.append(QChar(0x09));
                break;
            case u'v':
                text.append(QChar(0x0b));
                break;
            case u'U': {
                int value = 0;
                int digits = 0;
                while (digits < 4 && pos < end && hexValue(*pos) >= 0) {
                    value = value * 16 + hexValue(*pos++);
                    ++digits;
                }
                // Without a hex digit Apple reads U+0000 (the value of no digits).
                text.append(QChar(char16_t(value)));
                break;
            }
            default:
                if (c >= u'0' && c <= u'7') {
                    // Exactly three octal digits, the byte they make read as NextStep Latin;
                    // fewer digits, or a byte NextStep leaves undefined, give U+0000.
                    uint value = c - u'0';
                    int digits = 1;
                    while (digits < 3 && pos < end && *pos >= u'0' && *pos <= u'7') {
                        value = value * 8 + (*pos++ - u'0');
                        ++digits;
                    }
                    text.append(
                        QChar(digits == 3 ? EVyrAppleText::nextStepLatin(uchar(value)) : u'\0'));
                } else {
                    if (c == u'\n')
                        ++line;
                    text.append(QChar(c)); // \" \' \\ and any other character stand for themselves
                }
                break;
            }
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

    // CoreFoundation's limit on 64-bit systems: the top entries' values are at level 1.
    static constexpr int maxDepth = 512;

    const char16_t *const begin;
    const char16_t *pos;
    const char16_t *const end;
    int line = 1;
    int depth = 0;
    EVyrStringsReader::Result *result;
};

} // namespace

EVyrStringsReader::Result EVyrStringsReader::read(QStringView text)
{
    Result result;
    Parser(text, &result).run();
    return result;
}
