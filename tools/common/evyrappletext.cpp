#include "evyrappletext.h"

#include "evyragentfile.h"

namespace {

using EVyrAppleText::Decoded;

// The line the byte at offset is on, counting LF bytes before it.
int lineAt(const QByteArray &bytes, qsizetype offset)
{
    int line = 1;
    for (qsizetype i = 0; i < offset && i < bytes.size(); ++i)
        line += bytes.at(i) == '\n';
    return line;
}

// CFString's UTF-8, decoded once over the whole text: one leading byte-order mark dropped
// (a second one, or one after a stray byte, is the character U+FEFF); a sequence it cannot
// convert (the checks of EVyrAgentFile::utf8SequenceLength(), which are CoreFoundation's) ends
// the conversion, except one that starts with the byte 0xA9 (the copyright sign of Latin-1 and
// Mac Roman, let through so that old files still read), which becomes U+FFFD.
void decodeUtf8(const QByteArray &bytes, Decoded *decoded)
{
    const int size = int(bytes.size());
    QString &text = decoded->text;
    text.reserve(size);
    for (int at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0; at < size;) {
        const int length = EVyrAgentFile::utf8SequenceLength(bytes, at);
        if (length == 0 && uchar(bytes.at(at)) != 0xA9) {
            decoded->status = Decoded::CannotDecode;
            decoded->line = lineAt(bytes, at);
            text.clear();
            return;
        }
        if (length == 0) {
            text.append(QChar(0xFFFD));
            ++at;
            continue;
        }
        // The sequence is valid: its lead byte's bits, then six from each byte after it.
        static const uchar leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        uint point = uchar(bytes.at(at)) & leadMask[length];
        for (int k = 1; k < length; ++k)
            point = point << 6 | (uchar(bytes.at(at + k)) & 0x3F);
        if (point < 0x10000) {
            text.append(QChar(char16_t(point)));
        } else {
            text.append(QChar(QChar::highSurrogate(point)));
            text.append(QChar(QChar::lowSurrogate(point)));
        }
        at += length;
    }
}

// CFString's strict UTF-32 from offset: a value above U+10FFFF, or a surrogate, is refused;
// bytes after the last whole unit are dropped.
void decodeUtf32(const QByteArray &bytes, qsizetype offset, bool bigEndian, Decoded *decoded)
{
    const qsizetype units = (bytes.size() - offset) / 4;
    QString &text = decoded->text;
    text.reserve(int(units));
    for (qsizetype i = 0; i < units; ++i) {
        const qsizetype at = offset + 4 * i;
        uint point = 0;
        for (int k = 0; k < 4; ++k)
            point |= uint(uchar(bytes.at(at + k))) << (bigEndian ? 8 * (3 - k) : 8 * k);
        if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            decoded->status = Decoded::CannotDecode;
            decoded->line = lineAt(bytes, at);
            text.clear();
            return;
        }
        if (point < 0x10000) {
            text.append(QChar(char16_t(point)));
        } else {
            text.append(QChar(QChar::highSurrogate(point)));
            text.append(QChar(QChar::lowSurrogate(point)));
        }
    }
}

} // namespace

Decoded EVyrAppleText::decode(const QByteArray &bytes)
{
    Decoded decoded;
    const qsizetype size = bytes.size();
    const auto byte = [&bytes](int i) { return uchar(bytes.at(i)); };
    if (size == 0) {
        decoded.status = Decoded::Empty;
        return decoded;
    }
    // The marks are looked for only where the file is longer than the mark.
    if (size > 4 && byte(0) == 0x00 && byte(1) == 0x00 && byte(2) == 0xFE && byte(3) == 0xFF) {
        decoded.encoding = QStringLiteral("UTF-32BE");
        decodeUtf32(bytes, 4, true, &decoded);
    } else if (size > 4 && byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0x00
               && byte(3) == 0x00) {
        decoded.encoding = QStringLiteral("UTF-32LE");
        decodeUtf32(bytes, 4, false, &decoded);
    } else if (size > 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        decoded.encoding = QStringLiteral("UTF-8");
        decodeUtf8(bytes, &decoded);
    } else if (size > 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        decoded.encoding = QStringLiteral("UTF-16LE");
        decoded.text = EVyrAgentFile::decodeUtf16(bytes.mid(2), false);
    } else if (size > 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        decoded.encoding = QStringLiteral("UTF-16BE");
        decoded.text = EVyrAgentFile::decodeUtf16(bytes.mid(2), true);
    } else if (size > 2 && (byte(0) == 0x00 || byte(1) == 0x00)) {
        // UTF-16 without a mark, the guess XML parsers are advised to make: the first two
        // bytes are skipped, and the rest is read big-endian unless a mark follows.
        bool bigEndian = true;
        qsizetype offset = 2;
        if (size >= 4 && byte(2) == 0xFF && byte(3) == 0xFE) {
            bigEndian = false;
            offset = 4;
        } else if (size >= 4 && byte(2) == 0xFE && byte(3) == 0xFF) {
            offset = 4;
        }
        decoded.encoding = bigEndian ? QStringLiteral("UTF-16BE") : QStringLiteral("UTF-16LE");
        decoded.text = EVyrAgentFile::decodeUtf16(bytes.mid(offset), bigEndian);
    } else {
        decoded.encoding = QStringLiteral("UTF-8");
        decodeUtf8(bytes, &decoded);
    }
    if (decoded.status == Decoded::Read && decoded.text.isEmpty())
        decoded.status = Decoded::Empty;
    return decoded;
}

char16_t EVyrAppleText::nextStepLatin(uchar byte)
{
    static const char16_t high[128] = {
        0x00a0, 0x00c0, 0x00c1, 0x00c2, 0x00c3, 0x00c4, 0x00c5, 0x00c7, 0x00c8, 0x00c9, 0x00ca,
        0x00cb, 0x00cc, 0x00cd, 0x00ce, 0x00cf, 0x00d0, 0x00d1, 0x00d2, 0x00d3, 0x00d4, 0x00d5,
        0x00d6, 0x00d9, 0x00da, 0x00db, 0x00dc, 0x00dd, 0x00de, 0x00b5, 0x00d7, 0x00f7, 0x00a9,
        0x00a1, 0x00a2, 0x00a3, 0x2044, 0x00a5, 0x0192, 0x00a7, 0x00a4, 0x2019, 0x201c, 0x00ab,
        0x2039, 0x203a, 0xfb01, 0xfb02, 0x00ae, 0x2013, 0x2020, 0x2021, 0x00b7, 0x00a6, 0x00b6,
        0x2022, 0x201a, 0x201e, 0x201d, 0x00bb, 0x2026, 0x2030, 0x00ac, 0x00bf, 0x00b9, 0x02cb,
        0x00b4, 0x02c6, 0x02dc, 0x00af, 0x02d8, 0x02d9, 0x00a8, 0x00b2, 0x02da, 0x00b8, 0x00b3,
        0x02dd, 0x02db, 0x02c7, 0x2014, 0x00b1, 0x00bc, 0x00bd, 0x00be, 0x00e0, 0x00e1, 0x00e2,
        0x00e3, 0x00e4, 0x00e5, 0x00e7, 0x00e8, 0x00e9, 0x00ea, 0x00eb, 0x00ec, 0x00c6, 0x00ed,
        0x00aa, 0x00ee, 0x00ef, 0x00f0, 0x00f1, 0x0141, 0x00d8, 0x0152, 0x00ba, 0x00f2, 0x00f3,
        0x00f4, 0x00f5, 0x00f6, 0x00e6, 0x00f9, 0x00fa, 0x00fb, 0x0131, 0x00fc, 0x00fd, 0x0142,
        0x00f8, 0x0153, 0x00df, 0x00fe, 0x00ff, 0x0000, 0x0000,
    };
    return byte < 0x80 ? char16_t(byte) : high[byte - 0x80];
}
