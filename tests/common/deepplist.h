/*
    Property lists nested as deep as a test or a fuzz run asks, binary or XML, made without
    recursion.
*/
#ifndef DEEPPLIST_H
#define DEEPPLIST_H

#include <QByteArray>

#include <vector>

namespace DeepPlist {

// A property list whose top dictionary holds "pid" = "1" and "deep", arrays nested levels
// deep around a string (leaf, in base64); loop: the first array holds itself instead.
// Binary when binary, XML otherwise.
inline QByteArray make(bool binary, int levels, bool loop = false,
                       const QByteArray &leaf = QByteArray("x"))
{
    if (!binary) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>pid</key><string>1</string><key>deep</key>"
            + QByteArray("<array>").repeated(levels) + "<string>" + leaf.toBase64() + "</string>"
            + QByteArray("</array>").repeated(levels) + "</dict></plist>\n";
    }
    // Written in place, a few allocations whatever the depth. References are 2 bytes, offsets 4.
    const QByteArray text = leaf.toBase64();
    const int objects = 4 + levels + 1;
    QByteArray bytes("bplist00");
    bytes.reserve(8 + 9 + 9 + 3 * levels + text.size() + 6 + 4 * objects + 32);
    std::vector<quint32> offsets;
    offsets.reserve(size_t(objects));
    const auto number = [&bytes](quint64 value, int size) {
        for (int i = size - 1; i >= 0; --i)
            bytes += char(value >> (8 * i));
    };
    const auto object = [&](const char *start, int size) {
        offsets.push_back(quint32(bytes.size()));
        bytes.append(start, size);
    };
    object("\xD2\0\1\0\2\0\3\0\4", 9); // {1: 3, 2: 4}
    object("\x53pid", 4);
    object("\x54"
           "deep",
           5);
    object("\x51"
           "1",
           2);
    for (int i = 0; i < levels; ++i) {
        object("\xA1", 1);
        number(quint64(loop ? 4 : 5 + i), 2);
    }
    // The leaf as an ASCII string (its length in a following integer from 15 bytes on).
    offsets.push_back(quint32(bytes.size()));
    if (text.size() < 15) {
        bytes += char(0x50 + text.size());
    } else {
        bytes += "\x5F\x12";
        number(quint64(text.size()), 4);
    }
    bytes += text;
    const quint64 tableAt = quint64(bytes.size());
    for (const quint32 offset : offsets)
        number(offset, 4);
    bytes.append(6, '\0');
    bytes += char(4); // offset size
    bytes += char(2); // reference size
    number(quint64(objects), 8);
    number(0, 8); // the top object
    number(tableAt, 8);
    return bytes;
}

// A binary property list of a few hundred bytes whose top dictionary holds "pid" = an array
// that refers twice to the next, levels times, around "x": 2^levels strings when every
// reference is followed.
inline QByteArray shared(int levels)
{
    QByteArray bytes("bplist00");
    QByteArray offsets;
    const auto object = [&](const QByteArray &body) {
        offsets += char(bytes.size());
        bytes += body;
    };
    object(QByteArray("\xD1\x01\x02", 3)); // {1: 2}
    object("\x53pid");
    for (int i = 0; i < levels; ++i)
        object(QByteArray("\xA2") + char(3 + i) + char(3 + i));
    object("\x51x");
    const char tableAt = char(bytes.size());
    bytes += offsets;
    bytes.append(6, '\0');
    bytes += char(1); // offset size
    bytes += char(1); // reference size
    bytes.append(7, '\0');
    bytes += char(offsets.size()); // objects
    bytes.append(8, '\0'); // the top object
    bytes.append(7, '\0');
    bytes += tableAt;
    return bytes;
}

} // namespace DeepPlist

#endif // DEEPPLIST_H
