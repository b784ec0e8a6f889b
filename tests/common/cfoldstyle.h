/*
    A reference for Apple's reading of a strings text, for tests and fuzzing only: the old-style
    property-list parser of CoreFoundation written again function by function, as its source
    reads (advancing over blanks and comments, escapes, quoted and unquoted strings, arrays,
    dictionaries, data, the depth limit, and the first object read alone before the text is
    read again as entries), without regard to speed. It answers the top dictionary's entries
    (later keys win), or nothing where CoreFoundation returns no dictionary. It shares nothing
    with the tools' reader but the NextStep Latin table.
*/
#ifndef CFOLDSTYLE_H
#define CFOLDSTYLE_H

#include "evyrappletext.h"

#include <QMap>
#include <QString>

#include <optional>

namespace CFOldStyle {

/// A value as the tools' reader names it: a string's text, or "<a dictionary>", "<an array>",
/// "<data>".
using Dictionary = QMap<QString, QString>;

class Parser
{
public:
    explicit Parser(QStringView text)
        : begin(text.utf16())
        , curr(begin)
        , end(begin + text.size())
    { }

    std::optional<Dictionary> run()
    {
        if (!advanceToNonSpace())
            return Dictionary();
        Object first = parseObject(true, 0);
        if (first.kind == None)
            return std::nullopt;
        if (advanceToNonSpace()) {
            if (first.kind != String)
                return std::nullopt; // junk after the list
            curr = begin;
            return parseDictContent(0);
        }
        if (first.kind != Dict)
            return std::nullopt;
        return first.dictionary;
    }

private:
    enum Kind { None, String, Dict, Array, Data };
    struct Object
    {
        Kind kind = None;
        QString text;
        Dictionary dictionary;
    };

    static bool unquotedCharacter(char16_t c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '$' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    bool advanceToNonSpace()
    {
        while (curr < end) {
            const char16_t c = *curr++;
            if ((c >= 9 && c <= 0x0d) || c == ' ' || c == 0x2028 || c == 0x2029)
                continue;
            if (c == '/') {
                if (curr >= end) {
                    --curr;
                    return true;
                }
                if (*curr == '/') {
                    ++curr;
                    while (curr < end && *curr != '\n' && *curr != '\r' && *curr != 0x2028
                           && *curr != 0x2029)
                        ++curr;
                } else if (*curr == '*') {
                    ++curr;
                    while (curr < end) {
                        const char16_t d = *curr++;
                        if (d == '*' && curr < end && *curr == '/') {
                            ++curr;
                            break;
                        }
                    }
                } else {
                    --curr;
                    return true;
                }
            } else {
                --curr;
                return true;
            }
        }
        return false;
    }

    char16_t slashedCharacter()
    {
        char16_t c = *curr++;
        if (c >= '0' && c <= '7') {
            // Up to two more digits, stopping at the first that is not one ("\05" is 005).
            uint8_t number = uint8_t(c - '0');
            for (int i = 0; i < 2; ++i) {
                if (curr >= end || !(*curr >= '0' && *curr <= '7'))
                    break;
                number = uint8_t((number << 3) + (*curr++ - '0'));
            }
            return EVyrAppleText::nextStepLatin(number);
        }
        switch (c) {
        case 'U': {
            unsigned number = 0;
            unsigned digits = 4;
            while (curr < end && digits--) {
                const char16_t h = *curr;
                const bool hex = h < 128
                    && ((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'));
                if (hex) {
                    ++curr;
                    number = (number << 4)
                        + (h <= '9'       ? h - '0'
                               : h <= 'F' ? h - 'A' + 10
                                          : h - 'a' + 10);
                }
            }
            return char16_t(number);
        }
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        default:
            return c;
        }
    }

    Object parseQuoted(char16_t quote)
    {
        const char16_t *startMark = curr;
        QString text;
        while (curr < end && *curr != quote) {
            if (*curr == '\\') {
                ++curr;
                if (curr == end)
                    return {};
                text.append(QChar(slashedCharacter()));
            } else {
                text.append(QChar(*curr++));
            }
        }
        if (curr >= end) {
            curr = startMark;
            return {};
        }
        ++curr;
        return {String, text, {}};
    }

    Object parseUnquoted()
    {
        const char16_t *mark = curr;
        while (curr < end && unquotedCharacter(*curr))
            ++curr;
        if (curr == mark)
            return {};
        return {String, QString::fromUtf16(mark, int(curr - mark)), {}};
    }

    Object parseString()
    {
        if (!advanceToNonSpace())
            return {};
        const char16_t c = *curr;
        if (c == '\'' || c == '"') {
            ++curr;
            return parseQuoted(c);
        }
        if (unquotedCharacter(c))
            return parseUnquoted();
        return {};
    }

    Object parseArray(unsigned depth)
    {
        Object element = parseObject(false, depth + 1);
        while (element.kind != None) {
            if (!advanceToNonSpace())
                return {};
            if (*curr != ',') {
                element = {};
            } else {
                ++curr;
                element = parseObject(false, depth + 1);
            }
        }
        if (!advanceToNonSpace() || *curr != ')')
            return {};
        ++curr;
        return {Array, QStringLiteral("<an array>"), {}};
    }

    std::optional<Dictionary> parseDictContent(unsigned depth)
    {
        Dictionary dictionary;
        Object key = parseString();
        while (key.kind != None) {
            if (!advanceToNonSpace())
                return std::nullopt;
            QString value;
            if (*curr == ';') {
                value = key.text;
            } else if (*curr == '=') {
                ++curr;
                const Object read = parseObject(true, depth + 1);
                if (read.kind == None)
                    return std::nullopt;
                value = read.text;
            } else {
                return std::nullopt;
            }
            dictionary.insert(key.text, value);
            if (advanceToNonSpace() && *curr == ';') {
                ++curr;
                key = parseString();
            } else {
                return std::nullopt;
            }
        }
        return dictionary;
    }

    Object parseDict(unsigned depth)
    {
        const std::optional<Dictionary> dictionary = parseDictContent(depth);
        if (!dictionary || !advanceToNonSpace() || *curr != '}')
            return {};
        ++curr;
        return {Dict, QStringLiteral("<a dictionary>"), *dictionary};
    }

    static int hexDigit(char16_t c)
    {
        const unsigned char low = static_cast<unsigned char>(c);
        if (low >= '0' && low <= '9')
            return low - '0';
        if (low >= 'a' && low <= 'f')
            return low - 'a' + 10;
        if (low >= 'A' && low <= 'F')
            return low - 'A' + 10;
        return -1;
    }

    Object parseData()
    {
        while (curr < end) {
            const char16_t c = *curr;
            if (c == '>')
                break;
            if (hexDigit(c) >= 0) {
                ++curr;
                if (curr >= end || hexDigit(*curr) < 0)
                    return {};
                ++curr;
            } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == 0x2028
                       || c == 0x2029) {
                ++curr;
            } else {
                return {};
            }
        }
        if (curr < end && *curr == '>') {
            ++curr;
            return {Data, QStringLiteral("<data>"), {}};
        }
        return {};
    }

    Object parseObject(bool requireObject, unsigned depth)
    {
        (void)requireObject; // only CoreFoundation's error message depends on it
        if (depth > 512)
            return {};
        if (!advanceToNonSpace())
            return {};
        const char16_t c = *curr++;
        if (c == '{')
            return parseDict(depth);
        if (c == '(')
            return parseArray(depth);
        if (c == '<')
            return parseData();
        if (c == '\'' || c == '"')
            return parseQuoted(c);
        --curr;
        if (unquotedCharacter(c))
            return parseUnquoted();
        return {};
    }

    const char16_t *const begin;
    const char16_t *curr;
    const char16_t *const end;
};

/// Apple's entries of a strings text, or nothing where it reads no dictionary.
inline std::optional<Dictionary> read(QStringView text)
{
    return Parser(text).run();
}

} // namespace CFOldStyle

#endif // CFOLDSTYLE_H
