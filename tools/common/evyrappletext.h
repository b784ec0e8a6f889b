/*
    The text Apple reads from a strings file's bytes, decided as CoreFoundation decides it
    before it parses an old-style property list: the encoding from the first bytes (a UTF-32,
    UTF-8 or UTF-16 byte-order mark, a zero in the first two bytes for UTF-16 without one,
    UTF-8 otherwise), then CFString's decoding of that encoding, which refuses what it cannot
    convert. Zero bytes, or no character after decoding, is no property list at all.

    Pure: bytes in, text out. Linear in the number of bytes.
*/
#ifndef EVYRAPPLETEXT_H
#define EVYRAPPLETEXT_H

#include <QByteArray>
#include <QString>

namespace EVyrAppleText {

struct Decoded
{
    enum Status {
        Read, ///< text holds what Apple parses
        Empty, ///< zero bytes, or no character after decoding: Apple rejects the file
        CannotDecode, ///< the bytes are not the encoding they start as: Apple reads nothing
    };
    Status status = Read;
    QString text;
    QString encoding; ///< the encoding Apple takes the bytes for ("UTF-8", "UTF-16BE", ...)
    /// Where the first bytes it cannot convert are (1 for the first line; lines end at LF in
    /// the bytes), when status is CannotDecode; 0 otherwise.
    int line = 0;
};

Decoded decode(const QByteArray &bytes);

/// The character of a byte in the NextStep Latin encoding, in which Apple reads the octal
/// escapes of strings; U+0000 for the two bytes the encoding leaves undefined.
char16_t nextStepLatin(uchar byte);

} // namespace EVyrAppleText

#endif // EVYRAPPLETEXT_H
