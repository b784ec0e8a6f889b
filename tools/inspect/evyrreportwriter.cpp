#include "evyrreportwriter.h"

#include <QIODevice>

namespace {

// Written in pieces of this size: few system calls, little memory.
constexpr int chunkSize = 256 * 1024;

const char hex[] = "0123456789abcdef";

// The JSON escape of c, a character below U+0020, '"' or '\\', appended to buffer.
void appendEscape(char16_t c, QByteArray *buffer)
{
    buffer->append('\\');
    switch (c) {
    case u'"':
        buffer->append('"');
        break;
    case u'\\':
        buffer->append('\\');
        break;
    case u'\n':
        buffer->append('n');
        break;
    case u'\t':
        buffer->append('t');
        break;
    case u'\r':
        buffer->append('r');
        break;
    case u'\b':
        buffer->append('b');
        break;
    case u'\f':
        buffer->append('f');
        break;
    default: {
        const char escape[] = {'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        buffer->append(escape, int(sizeof escape));
        break;
    }
    }
}

// The UTF-8 form of point, from U+0080 up, appended to buffer.
void appendUtf8(uint point, QByteArray *buffer)
{
    char bytes[4];
    int length;
    if (point < 0x800) {
        bytes[0] = char(0xC0 | point >> 6);
        bytes[1] = char(0x80 | (point & 0x3F));
        length = 2;
    } else if (point < 0x10000) {
        bytes[0] = char(0xE0 | point >> 12);
        bytes[1] = char(0x80 | (point >> 6 & 0x3F));
        bytes[2] = char(0x80 | (point & 0x3F));
        length = 3;
    } else {
        bytes[0] = char(0xF0 | point >> 18);
        bytes[1] = char(0x80 | (point >> 12 & 0x3F));
        bytes[2] = char(0x80 | (point >> 6 & 0x3F));
        bytes[3] = char(0x80 | (point & 0x3F));
        length = 4;
    }
    buffer->append(bytes, length);
}

} // namespace

EVyrReportWriter::EVyrReportWriter(QIODevice *device)
    : device(device)
{
    // The 64 spare bytes let a small append run past chunkSize before spill() empties the buffer,
    // without a reallocation.
    buffer.reserve(chunkSize + 64);
}

EVyrReportWriter &EVyrReportWriter::operator<<(QStringView text)
{
    utf8(text, false);
    return *this;
}

EVyrReportWriter &EVyrReportWriter::operator<<(QLatin1String text)
{
    // Only ASCII text is written this way.
    buffer.append(text.data(), int(text.size()));
    spill();
    return *this;
}

EVyrReportWriter &EVyrReportWriter::operator<<(char c)
{
    buffer.append(c);
    spill();
    return *this;
}

EVyrReportWriter &EVyrReportWriter::operator<<(int number)
{
    buffer.append(QByteArray::number(number));
    spill();
    return *this;
}

// Zero or a negative n adds nothing, so a caller can pass a column width minus the text's width
// without checking it.
void EVyrReportWriter::pad(int n)
{
    if (n > 0)
        buffer.append(n, ' ');
    spill();
}

void EVyrReportWriter::jsonString(QStringView text)
{
    buffer.append('"');
    utf8(text, true);
    buffer.append('"');
    spill();
}

void EVyrReportWriter::utf8(QStringView text, bool json)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        // Long texts go out in pieces.
        const char16_t *const stop = end - p > chunkSize ? p + chunkSize : end;
        for (; p < stop; ++p) {
            const char16_t c = *p;
            if (c < 0x80) {
                if (json && (c < 0x20 || c == u'"' || c == u'\\')) {
                    appendEscape(c, &buffer);
                } else {
                    buffer.append(char(c));
                }
                continue;
            }
            if (json && c == 0xFEFF) {
                // A byte-order mark inside a string is read as nothing by UTF-8 decoders that
                // drop one at the start of what they decode (Qt's JSON parser does): escaped,
                // it reads back as itself.
                buffer.append("\\ufeff", 6);
                continue;
            }
            uint point = c;
            if (c >= 0xD800 && c <= 0xDBFF && p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
                point = 0x10000 + ((uint(c) - 0xD800) << 10) + (uint(p[1]) - 0xDC00);
                ++p;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                // A lone surrogate has no UTF-8 form. JSON keeps it as an escape, so that keys
                // that differ only in one stay apart; plain text shows U+FFFD.
                if (json) {
                    const char escape[] = {
                        '\\',        'u', hex[c >> 12], hex[c >> 8 & 0xF], hex[c >> 4 & 0xF],
                        hex[c & 0xF]};
                    buffer.append(escape, int(sizeof escape));
                    continue;
                }
                point = 0xFFFD;
            }
            appendUtf8(point, &buffer);
        }
        spill();
    }
}

// The result of flush() can be dropped here because a failure stays in failed.
void EVyrReportWriter::spill()
{
    if (buffer.size() >= chunkSize)
        flush();
}

bool EVyrReportWriter::flush()
{
    // A short write counts as a failure. Once failed is set the device is left alone, but the
    // buffer is still emptied below, so memory stays bounded while the caller goes on appending.
    if (!failed && !buffer.isEmpty())
        failed = device->write(buffer) != buffer.size();
    buffer.resize(0); // keeps the capacity reserved
    return !failed;
}
