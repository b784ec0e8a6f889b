/*
 * Classifies the bytes of a strings file by encoding and line ends, then takes the file apart into
 * lines that can be changed and joined again, with untouched lines keeping their bytes. parse()
 * settles m_bom and m_encoding first, because encodingProblem(), splitLines() and encode() depend
 * on them. A refused file leaves m_lines as it was, so edits belong after a true result or on a
 * fresh, empty object. bytes() writes each line's content and end, never its text, so every edit
 * has to keep content in step with text.
 */
#include "evyragentfile.h"

#include "evyrappletext.h"
#include "evyrmoduletext.h"

#include <algorithm>

namespace {

// Whether bytes without a byte-order mark look like UTF-16 (most high or low bytes zero):
// 1 for little-endian, 2 for big-endian, 0 otherwise.
int utf16Order(const QByteArray &bytes)
{
    // At most 2048 code units are sampled, and an odd last byte is left out.
    const int units = int(std::min<qsizetype>(bytes.size(), 4096) / 2);
    if (units < 2)
        return 0;
    int zeroOdd = 0;
    int zeroEven = 0;
    // Offsets count from 0: the letter A is 41 00 in little-endian, so its zero byte is at an odd
    // offset, and 00 41 in big-endian, at an even one.
    for (int i = 0; i < units; ++i) {
        zeroEven += bytes.at(2 * i) == 0;
        zeroOdd += bytes.at(2 * i + 1) == 0;
    }
    // Of 100 units, 30 zero odd bytes with 9 zero even bytes are enough, but 10 zero even bytes
    // are too many. The low bar of 30 leaves room for characters above U+00FF, whose high byte is
    // not zero.
    if (zeroOdd * 10 >= units * 3 && zeroEven * 10 < units)
        return 1;
    if (zeroEven * 10 >= units * 3 && zeroOdd * 10 < units)
        return 2;
    return 0;
}

bool isXmlPlist(const QByteArray &bytes)
{
    QByteArray start = bytes.left(512);
    // The mark goes before trimmed(), which does not take it for white space and would leave it in
    // front of the tag.
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    start = start.trimmed();
    return start.startsWith("<?xml") || start.startsWith("<!DOCTYPE plist")
        || start.startsWith("<plist");
}

} // namespace

bool EVyrAgentFile::hasUnicodeMark(const QByteArray &bytes)
{
    return EVyrModuleText::markOf(bytes) != EVyrModuleText::Mark::None;
}

int EVyrAgentFile::utf8SequenceLength(const QByteArray &bytes, int i)
{
    // The bytes left from i go along as the limit. The pointer is moved unchecked, so i must lie
    // between 0 and bytes.size().
    return EVyrModuleText::utf8SequenceLength(
        reinterpret_cast<const unsigned char *>(bytes.constData()) + i, bytes.size() - i);
}

EVyrAgentFile::Form EVyrAgentFile::formOf(const QByteArray &bytes)
{
    if (bytes.startsWith("bplist00"))
        return BinaryPropertyList;
    if (isXmlPlist(bytes))
        return XmlPropertyList;
    // A mark settles the encoding, so the guess from zero bytes is made only without one.
    if (!hasUnicodeMark(bytes)) {
        if (const int order = utf16Order(bytes))
            return order == 2 ? Utf16BigEndianWithoutMark : Utf16LittleEndianWithoutMark;
    }
    // This comes before the marks, so CrLineEnds hides which mark a file has; parse() therefore
    // asks markOf() itself.
    if (bytes.contains('\r') && !bytes.contains('\n'))
        return CrLineEnds;
    switch (EVyrModuleText::markOf(bytes)) {
    case EVyrModuleText::Mark::Utf32LittleEndian:
    case EVyrModuleText::Mark::Utf32BigEndian:
        return Utf32WithMark;
    case EVyrModuleText::Mark::Utf8:
        return Utf8WithMark;
    case EVyrModuleText::Mark::Utf16LittleEndian:
        return Utf16LittleEndianWithMark;
    case EVyrModuleText::Mark::Utf16BigEndian:
        return Utf16BigEndianWithMark;
    case EVyrModuleText::Mark::None:
        break;
    }
    return Utf8WithoutMark;
}

QString EVyrAgentFile::decodeUtf16(const QByteArray &bytes, bool bigEndian)
{
    // The loop writes every character, so none needs a first value; an odd last byte is dropped by
    // the division.
    QString text(int(bytes.size() / 2), Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i) {
        // Unsigned on purpose: a signed char from 0x80 up would extend its sign through the shift
        // and the OR.
        const uchar a = uchar(bytes.at(2 * i));
        const uchar b = uchar(bytes.at(2 * i + 1));
        text[i] = QChar(char16_t(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    return text;
}

int EVyrAgentFile::firstNotUtf8Line(const QByteArray &bytes, int from)
{
    int line = 1;
    for (int i = from; i < bytes.size();) {
        const int length = utf8SequenceLength(bytes, i);
        if (length == 0)
            return line;
        // A line feed is a sequence of its own, so testing the first byte is enough. In "a\n"
        // followed by a lone 0xE9, the count is 2 when the bad byte is met, and 2 is returned.
        line += bytes.at(i) == '\n';
        i += length;
    }
    return 0;
}

bool EVyrAgentFile::parse(const QByteArray &bytes, QString *error)
{
    const Form form = formOf(bytes);
    if (form == BinaryPropertyList || form == XmlPropertyList) {
        *error = QStringLiteral("a property list, which the module reads nothing from: convert it "
                                "to a text strings file first");
        return false;
    }
    const EVyrModuleText::Mark mark = EVyrModuleText::markOf(bytes);
    if (mark == EVyrModuleText::Mark::Utf32LittleEndian
        || mark == EVyrModuleText::Mark::Utf32BigEndian) {
        *error = QStringLiteral("UTF-32, which this tool does not rewrite: save it as UTF-8");
        return false;
    }
    // Set before the checks below, which read both members. Without a UTF-16 mark the encoding is
    // Utf8.
    m_bom = bytes.left(EVyrModuleText::markSize(mark));
    m_encoding = mark == EVyrModuleText::Mark::Utf16LittleEndian ? Utf16LittleEndian
        : mark == EVyrModuleText::Mark::Utf16BigEndian           ? Utf16BigEndian
                                                                 : Utf8;
    if (mark == EVyrModuleText::Mark::None
        && (form == Utf16LittleEndianWithoutMark || form == Utf16BigEndianWithoutMark)) {
        *error = QStringLiteral("UTF-16 without a byte-order mark, which the module cannot read: "
                                "save it as UTF-8, or as UTF-16 with a byte-order mark");
        return false;
    }
    if (form == CrLineEnds) {
        *error = QStringLiteral("its lines end in CR only, so the module reads the whole file as "
                                "one line: save it with LF (or CR LF) line ends first");
        return false;
    }
    const QString problem = encodingProblem(bytes);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    // splitLines() steps by whole units of two bytes, so half a unit must not reach it: 5 bytes
    // after the mark are refused.
    if (m_encoding != Utf8 && (bytes.size() - m_bom.size()) % 2) {
        *error = QStringLiteral("UTF-16 of an odd number of bytes: the file is cut short");
        return false;
    }
    splitLines(bytes);
    return true;
}

QString EVyrAgentFile::encodingProblem(const QByteArray &bytes) const
{
    if (m_encoding == Utf8) {
        // Apple reads nothing of a text file that is not valid UTF-8, bar a stray 0xA9 byte,
        // which it reads as U+FFFD; the module reads U+FFFD in place of any such bytes. Either
        // way the file is in another encoding, which a stamp would leave garbled.
        if (const int line = firstNotUtf8Line(bytes, int(m_bom.size()))) {
            const EVyrAppleText::Decoded apple = EVyrAppleText::decode(bytes);
            return apple.status == EVyrAppleText::Decoded::CannotDecode
                ? QStringLiteral("line %1 holds bytes that are not UTF-8 (Latin-1 or another "
                                 "8-bit encoding?), and Apple reads nothing of such a file: "
                                 "save it as UTF-8 first")
                      .arg(apple.line)
                : QStringLiteral("line %1 holds the byte 0xA9, which is not UTF-8 (the "
                                 "copyright sign of Latin-1 or Mac Roman?): Apple and the module "
                                 "read it as U+FFFD, the replacement character; save the file as "
                                 "UTF-8 first")
                      .arg(line);
        }
    }
    if (!bytes.isEmpty()) {
        // Apple takes the encoding from the first bytes alone: a zero byte among the first
        // two makes the file UTF-16 for it, and a mark counts only in a longer file.
        const QString own = m_encoding == Utf8 ? QStringLiteral("UTF-8")
            : m_encoding == Utf16LittleEndian  ? QStringLiteral("UTF-16LE")
                                               : QStringLiteral("UTF-16BE");
        // Compared as text, so the three names above must be spelled exactly as
        // EVyrAppleText::decode() gives them.
        const QString apple = EVyrAppleText::decode(bytes).encoding;
        if (apple != own) {
            return QLatin1String("Apple takes this file for ") + apple
                + QLatin1String(" by its first bytes, not for the ") + own
                + QLatin1String(" it is, so it would not read what is written: save it as UTF-8 "
                                "text without zero bytes first");
        }
    }
    return QString();
}

void EVyrAgentFile::splitLines(const QByteArray &bytes)
{
    // Lines end at a line feed (one code unit), as the module reads them.
    const int unit = m_encoding == Utf8 ? 1 : 2;
    // Encoded like the file: 0A, 0A 00 or 00 0A. Comparing whole units keeps U+010A (0A 01 in
    // little-endian) from passing for a line feed.
    const QByteArray lf = encode(QStringLiteral("\n"));
    const QByteArray cr = encode(QStringLiteral("\r"));
    m_lines.clear();
    m_crlf = false;
    int start = int(m_bom.size());
    // "a\n" gives one line, not a second empty one; "a" gives one line whose end is empty.
    while (start < bytes.size()) {
        int end = start;
        while (end < bytes.size() && bytes.mid(end, unit) != lf)
            end += unit;
        Line line;
        if (end < bytes.size()) {
            int contentEnd = end;
            // The length test keeps an empty line from looking back into the line before it. One
            // CR LF is enough to set m_crlf, even in a file of mixed ends.
            if (end - start >= unit && bytes.mid(end - unit, unit) == cr) {
                contentEnd -= unit;
                m_crlf = true;
            }
            line.content = bytes.mid(start, contentEnd - start);
            // For "ab\r\n", end is 3 and contentEnd 2, so 3 + 1 - 2 = 2 bytes, CR and LF, are the
            // line's end.
            line.end = bytes.mid(contentEnd, end + unit - contentEnd);
            start = end + unit;
        } else {
            line.content = bytes.mid(start);
            start = int(bytes.size());
        }
        // The line as the module reads it: every character kept (a NUL too), every CR
        // dropped.
        if (m_encoding == Utf8)
            line.text = QString::fromUtf8(line.content.constData(), int(line.content.size()));
        else
            line.text = decodeUtf16(line.content, m_encoding == Utf16BigEndian);
        line.text.remove(QLatin1Char('\r'));
        m_lines.append(line);
    }
}

QByteArray EVyrAgentFile::encode(const QString &text) const
{
    if (m_encoding == Utf8)
        return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(2 * text.size());
    // Surrogates pass through as two units in their order, and no mark is added.
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xff);
        if (m_encoding == Utf16BigEndian)
            bytes.append(high).append(low);
        else
            bytes.append(low).append(high);
    }
    return bytes;
}

QByteArray EVyrAgentFile::lineEnd() const
{
    return encode(m_crlf ? QStringLiteral("\r\n") : QStringLiteral("\n"));
}

void EVyrAgentFile::replaceLine(int index, const QString &text)
{
    // The text must hold no line feed: it would be written out and split into further lines at the
    // next parse().
    Line &line = m_lines[index];
    line.text = text;
    line.content = encode(text);
}

void EVyrAgentFile::removeLine(int index)
{
    // Asked before the removal, after which index no longer names this line. Removing b from
    // "a\nb" thus leaves "a", not "a\n".
    const bool wasLastWithoutEnd = index == m_lines.size() - 1 && m_lines.at(index).end.isEmpty();
    m_lines.remove(index);
    // The file went without a final newline; so it still does.
    if (wasLastWithoutEnd && !m_lines.isEmpty())
        m_lines.last().end.clear();
}

void EVyrAgentFile::appendLine(const QString &text)
{
    Line line;
    line.text = text;
    line.content = encode(text);
    line.end = lineEnd();
    // Appending b to "a" gives "a\nb"; to "a\n" or to an empty file it adds "b\n".
    if (!m_lines.isEmpty() && m_lines.last().end.isEmpty()) {
        // No final newline: the old last line gets one, the new last line none.
        m_lines.last().end = lineEnd();
        line.end.clear();
    }
    m_lines.append(line);
}

QByteArray EVyrAgentFile::bytes() const
{
    QByteArray out = m_bom;
    for (const Line &line : m_lines)
        out += line.content + line.end;
    return out;
}

QString EVyrAgentFile::moduleText(const QByteArray &bytes)
{
    return EVyrModuleText::decode(bytes);
}

QString EVyrAgentFile::appleText(const QByteArray &bytes)
{
    // Only the text is passed on; a caller that must tell an undecodable file from an empty one
    // needs the status of decode().
    return EVyrAppleText::decode(bytes).text;
}
