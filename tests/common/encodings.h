/*
    Encodes test texts as the UTF forms an agent file may come in, byte by byte, so that the
    fixtures do not depend on a codec framework (which differs between Qt versions).
*/
#ifndef ENCODINGS_H
#define ENCODINGS_H

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Encodings {

enum ByteOrder { LittleEndian, BigEndian };
enum Mark { WithBom, WithoutBom };

/// The text as UTF-16, with the byte-order mark U+FEFF first unless told otherwise.
inline QByteArray utf16(const QString &text, ByteOrder order, Mark mark = WithBom)
{
    QByteArray bytes;
    bytes.reserve(2 * (text.size() + 1));
    auto append = [&](char16_t unit) {
        const char high = char(unit >> 8);
        const char low = char(unit & 0xff);
        bytes.append(order == BigEndian ? high : low).append(order == BigEndian ? low : high);
    };
    if (mark == WithBom)
        append(0xfeff);
    for (const QChar unit : text)
        append(unit.unicode());
    return bytes;
}

/// The text as UTF-32, with the byte-order mark first unless told otherwise.
inline QByteArray utf32(const QString &text, ByteOrder order, Mark mark = WithBom)
{
    QByteArray bytes;
    auto append = [&](char32_t point) {
        for (int i = 0; i < 4; ++i) {
            const int shift = order == BigEndian ? 24 - 8 * i : 8 * i;
            bytes.append(char((point >> shift) & 0xff));
        }
    };
    if (mark == WithBom)
        append(0xfeff);
    for (const uint point : text.toUcs4())
        append(point);
    return bytes;
}

} // namespace Encodings

#endif // ENCODINGS_H
