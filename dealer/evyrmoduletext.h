/*
    How the module turns an agent file's bytes into text, in one place: the byte-order mark
    it honours, the exact decoding (QTextStream with its defaults, in text mode) and what counts
    as valid UTF-8. The reader scans most files without decoding them whole; whatever it hands
    to the stream, and every tool that asks what the module reads, goes through here.
*/
#ifndef EVYRMODULETEXT_H
#define EVYRMODULETEXT_H

#include <QByteArray>
#include <QString>

namespace EVyrModuleText {

/// The byte-order mark bytes start with, as QTextStream recognises it.
enum class Mark {
    None,
    Utf8, ///< EF BB BF
    Utf16LittleEndian, ///< FF FE (not followed by 00 00)
    Utf16BigEndian, ///< FE FF
    Utf32LittleEndian, ///< FF FE 00 00
    Utf32BigEndian, ///< 00 00 FE FF
};

/// The mark [bytes, bytes + size) starts with.
inline Mark markOf(const char *bytes, qsizetype size)
{
    const auto *lead = reinterpret_cast<const unsigned char *>(bytes);
    if (size >= 4 && lead[0] == 0xFF && lead[1] == 0xFE && lead[2] == 0 && lead[3] == 0)
        return Mark::Utf32LittleEndian;
    if (size >= 4 && lead[0] == 0 && lead[1] == 0 && lead[2] == 0xFE && lead[3] == 0xFF)
        return Mark::Utf32BigEndian;
    if (size >= 3 && lead[0] == 0xEF && lead[1] == 0xBB && lead[2] == 0xBF)
        return Mark::Utf8;
    if (size >= 2 && lead[0] == 0xFF && lead[1] == 0xFE)
        return Mark::Utf16LittleEndian;
    if (size >= 2 && lead[0] == 0xFE && lead[1] == 0xFF)
        return Mark::Utf16BigEndian;
    return Mark::None;
}
inline Mark markOf(const QByteArray &bytes)
{
    return markOf(bytes.constData(), bytes.size());
}

/// The number of bytes of a mark.
constexpr int markSize(Mark mark)
{
    return mark == Mark::None                                             ? 0
        : mark == Mark::Utf8                                              ? 3
        : mark == Mark::Utf16LittleEndian || mark == Mark::Utf16BigEndian ? 2
                                                                          : 4;
}

/// The length of the valid UTF-8 character at pos, of which left bytes are there: 1 to 4, or
/// 0 where no valid one starts (a stray or missing continuation byte, an overlong form, a
/// surrogate, a point above U+10FFFF, a cut sequence).
inline int utf8SequenceLength(const unsigned char *pos, qsizetype left)
{
    const auto continues = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    const unsigned char lead = *pos;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && continues(pos[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !continues(pos[1]) || !continues(pos[2]))
            return 0;
        if ((lead == 0xE0 && pos[1] < 0xA0) // overlong
            || (lead == 0xED && pos[1] > 0x9F)) // a surrogate
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !continues(pos[1]) || !continues(pos[2]) || !continues(pos[3]))
            return 0;
        if ((lead == 0xF0 && pos[1] < 0x90) // overlong
            || (lead == 0xF4 && pos[1] > 0x8F)) // above U+10FFFF
            return 0;
        return 4;
    }
    return 0;
}

/// The text QTextStream (no codec set, text mode) makes of a whole file's bytes: it honours a
/// byte-order mark, decodes UTF-8 without one (under Qt 5: the locale's encoding) and drops
/// every carriage return. This is what the module reads.
QString decode(const QByteArray &bytes);

} // namespace EVyrModuleText

#endif // EVYRMODULETEXT_H
