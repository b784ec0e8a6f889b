/*
    Finds the agent entries of an InfoPlist.strings file in its UTF-8 bytes, without decoding
    the text first: the same entries, at the same places, as the entry scanner finds in the
    text that QTextStream makes of those bytes.

    That holds for bytes that are "plain" UTF-8 (see isPlainUtf8): there, decoding maps every
    byte sequence to its own characters, so lines, quotes and ";" stand where they stood in the
    bytes. The stream drops every carriage return, wherever it stands; so does the scanner, on
    a copy of the line, before it applies the entry rule. It holds as well for the generalized
    UTF-8 the dealer makes of a UTF-16 file (carriage returns dropped already, a lone surrogate
    in bytes of its own): only the ASCII bytes decide where entries are.

    The scanner is pure (bytes in, spans out; no I/O, no messages), and its cost is linear in
    the number of bytes whatever they hold.
*/
#ifndef EVYRBYTESCANNER_H
#define EVYRBYTESCANNER_H

#include <QByteArray>
#include <QtGlobal>

class EVyrByteScanner
{
public:
    struct Entry
    {
        const char *key = nullptr;
        qsizetype keySize = 0;
        const char *value = nullptr;
        qsizetype valueSize = 0;
    };

    /// Scans [begin, end). scratch holds the lines that carried a carriage return; an entry's
    /// spans may point into it, until the next call of nextEntry.
    EVyrByteScanner(const char *begin, const char *end, QByteArray *scratch);

    /// Moves to the next line that is an entry. Returns false at the end of the bytes.
    bool nextEntry(Entry *entry);

    /// Whether [begin, end) is UTF-8 that decodes the same whether it is decoded whole or in
    /// pieces: valid UTF-8 (no overlong form, no surrogate, nothing above U+10FFFF) without the
    /// character U+FEFF (a decoder may take it for a byte-order mark where a piece starts).
    static bool isPlainUtf8(const char *begin, const char *end);

    /// Decodes size bytes of valid UTF-8 into out, which has room for size units; returns the
    /// number of UTF-16 units written.
    static qsizetype toUtf16(const char *bytes, qsizetype size, char16_t *out);

    /// The text QTextStream makes of UTF-16 bytes after their byte-order mark, as generalized
    /// UTF-8 (see putWtf8) into out, which the scan then reads as it reads a file in UTF-8.
    static void wtf8OfUtf16(const char *bytes, qsizetype size, bool bigEndian, QByteArray *out);

    /// Writes at *out (room for 3 bytes, 4 for a pair) the generalized UTF-8 of a UTF-16 unit, or
    /// of the pair it makes with next (-1: no unit follows), and moves *out past it: UTF-8, except
    /// that a lone surrogate takes the three-byte form of its code point, so that toUtf16 gives
    /// every unit back exactly. Returns the units taken, 1 or 2.
    static int putWtf8(char16_t unit, int next, char **out)
    {
        char *o = *out;
        char32_t point = unit;
        int taken = 1;
        if (point < 0x80) {
            *o++ = char(point);
        } else if (point < 0x800) {
            *o++ = char(0xC0 | point >> 6);
            *o++ = char(0x80 | (point & 0x3F));
        } else {
            if (point >= 0xD800 && point < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
                point = 0x10000 + ((point - 0xD800) << 10) + char32_t(next - 0xDC00);
                taken = 2;
                *o++ = char(0xF0 | point >> 18);
                *o++ = char(0x80 | ((point >> 12) & 0x3F));
            } else {
                *o++ = char(0xE0 | point >> 12);
            }
            *o++ = char(0x80 | ((point >> 6) & 0x3F));
            *o++ = char(0x80 | (point & 0x3F));
        }
        *out = o;
        return taken;
    }

private:
    const char *const m_begin;
    const char *m_pos; // the start of the next line
    const char *const m_end;
    qsizetype m_blockAt; // the block of bytes whose specials m_mask holds
    quint64 m_mask; // the specials of that block not yet taken
    QByteArray *m_scratch;
};

#endif // EVYRBYTESCANNER_H
