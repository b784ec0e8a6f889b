#include "evyrstringsreader.h"

#include "evyrappletext.h"
#include "evyrstringslexer_p.h"

namespace {

class Parser : private EVyrStringsLexer
{
public:
    Parser(QStringView text, EVyrStringsReader::Result *result)
        : EVyrStringsLexer(text, result)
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

    // Expects the position just after the opening brace and leaves it just after the closing one.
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
            EVyrStringsReader::Entry element;
            if (!readValue(&element)) {
                // Apple reads no element there and wants the ")" after the blanks and comments
                // that follow where the element's reading stopped: an element it cannot read
                // is dropped when one stands there. (A quote never closed stops just after the
                // quote, a value too deep where it starts, before its quote too.)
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

    // CoreFoundation's limit on 64-bit systems: the top entries' values are at level 1.
    static constexpr int maxDepth = 512;

    int depth = 0;
};

} // namespace

EVyrStringsReader::Result EVyrStringsReader::read(QStringView text)
{
    Result result;
    Parser(text, &result).run();
    return result;
}

EVyrStringsReader::Result EVyrStringsReader::readBytes(const QByteArray &bytes)
{
    const EVyrAppleText::Decoded decoded = EVyrAppleText::decode(bytes);
    if (decoded.status != EVyrAppleText::Decoded::CannotDecode)
        return read(decoded.text);
    Result result;
    result.ok = false;
    result.errorLine = decoded.line;
    result.error = QLatin1String("Apple takes the file for ") + decoded.encoding
        + QLatin1String(" by its first bytes and cannot convert this line");
    return result;
}
