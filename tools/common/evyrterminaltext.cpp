/*
 * Turns characters that a terminal would act on, or cannot show, into visible backslash escapes.
 * escaped does the work for one string; writeEscapedLines feeds it a line at a time, escapedLines
 * collects that output in a string, and locationPath makes a second pass over an escaped path for
 * its colons. isControlCode decides for isControl and escaped alike, so a code unit added there
 * changes them all.
 */
#include "evyrterminaltext.h"

#include <QIODevice>
#include <QStringList>
#include <QTextStream>

#include <algorithm>

namespace {

bool isControlCode(char16_t u)
{
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029
        || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0xFEFF;
}

} // namespace

bool EVyrTerminalText::isControl(QChar c)
{
    return isControlCode(c.unicode()) || c.isSurrogate();
}

QString EVyrTerminalText::escaped(const QString &text, Backslash backslash)
{
    const auto isControl = isControlCode;
    const bool doubled = backslash == Doubled;
    // (Any surrogate takes the slow path, which tells a pair from a lone one.)
    const auto plain = [doubled](QChar c) {
        return (c != u'\\' || !doubled) && !EVyrTerminalText::isControl(c);
    };
    if (std::all_of(text.cbegin(), text.cend(), plain))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // A pair goes out whole and ++i skips its low half, which would otherwise reach the last
        // branch as a lone surrogate.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (u == u'\\' && doubled) {
            out += QLatin1String("\\\\");
        } else if (!isControl(u) && !c.isSurrogate()) {
            out += c;
        } else if (u == u'\n') {
            out += QLatin1String("\\n");
        } else if (u == u'\t') {
            out += QLatin1String("\\t");
        } else if (u == u'\r') {
            out += QLatin1String("\\r");
        } else {
            // Other controls, and a lone surrogate (which no terminal can show).
            out += QLatin1String("\\u{") + QString::number(u, 16) + QLatin1Char('}');
        }
    }
    return out;
}

QString EVyrTerminalText::escapedLines(const QString &text)
{
    QString out;
    QTextStream stream(&out, QIODevice::WriteOnly);
    writeEscapedLines(stream, text);
    stream.flush();
    return out;
}

void EVyrTerminalText::writeEscapedLines(QTextStream &out, const QString &text)
{
    // A line at a time: a text of any length takes the memory of one of its lines more.
    for (int from = 0;;) {
        const int end = text.indexOf(QLatin1Char('\n'), from);
        out << escaped(text.mid(from, end < 0 ? -1 : end - from), Kept);
        if (end < 0)
            return;
        // Written only after a line that ended in one, so "a\nb" gains no final break and "a\n"
        // keeps its own.
        out << '\n';
        from = end + 1;
    }
}

QString EVyrTerminalText::locationPath(const QString &path)
{
    QString out = escaped(path);
    for (int i = out.size() - 2; i >= 0; --i) {
        if (out.at(i) == QLatin1Char(':') && out.at(i + 1).isDigit())
            out.replace(i, 1, QLatin1String("\\u{3a}"));
    }
    return out;
}
