/*
    The characters of Apple's old-style property lists, as CoreFoundation's parser reads them:
    blanks, comments, unquoted strings and quoted strings with their escapes. The reader's
    parser (evyrstringsreader.cpp) reads the structure over it. Internal to the tools.
*/
#ifndef EVYRSTRINGSLEXER_P_H
#define EVYRSTRINGSLEXER_P_H

#include "evyrstringsreader.h"

#include <QString>
#include <QStringView>

class EVyrStringsLexer
{
protected:
    EVyrStringsLexer(QStringView text, EVyrStringsReader::Result *result)
        : begin(text.utf16())
        , pos(text.utf16())
        , end(text.utf16() + text.size())
        , result(result)
    { }

    // The characters an unquoted string may hold in Apple's old-style property lists.
    static bool isUnquotedCharacter(char16_t c)
    {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'_' || c == u'$' || c == u'/' || c == u':' || c == u'.' || c == u'-';
    }

    static bool isSpace(char16_t c)
    {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'
            || c == 0x2028 || c == 0x2029;
    }

    static int hexValue(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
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

    /// Skips blanks and comments. (True: Apple has no error here.)
    bool skipSpace();
    /// Reads a string, quoted (quoted gets true) or not, at pos: out gets its text, escapes
    /// true where it held an escape. False, having failed the read, where none can be read
    /// (what names what should stand there).
    bool readString(QString *out, bool *quoted, bool *escapes, const char *what);

    const char16_t *const begin;
    const char16_t *pos;
    const char16_t *const end;
    int line = 1;
    EVyrStringsReader::Result *result;

private:
    // readString's unquoted string (false, with the error, where none starts at pos).
    bool readUnquoted(QString *out, const char *what);
    // What the escape of c (the character after a backslash, pos past it) stands for, appended
    // to text; the digits of \U and of an octal escape read on from pos.
    void appendEscape(char16_t c, QString *text);
};

#endif // EVYRSTRINGSLEXER_P_H
