/*
    An agent file as bytes and lines, for rewriting it without touching what is not changed:
    the byte-order mark, the encoding (UTF-8 or UTF-16), each line's own end (LF or CR LF) and
    the final newline or its absence stay as they are, and a line that is not changed keeps
    its very bytes. Each line is judged by the module's own entry scanner, on the text the
    module would read there.
*/
#ifndef EVYRAGENTFILE_H
#define EVYRAGENTFILE_H

#include <QByteArray>
#include <QString>
#include <QVector>

class EVyrAgentFile
{
public:
    enum Encoding { Utf8, Utf16LittleEndian, Utf16BigEndian };

    struct Line
    {
        QByteArray content; ///< as in the file, without the line end
        QByteArray end; ///< the line end as in the file (LF or CR LF, encoded); empty for a
                        ///< last line without one
        QString text; ///< decoded, without its line end (as the module reads the line)
    };

    /// The form of an agent file's bytes, as far as it decides how the module and Apple read
    /// them. The first that fits, in this order: a property list, UTF-16 without a mark, lines
    /// that end in CR only, then by the byte-order mark.
    enum Form {
        Utf8WithoutMark, ///< UTF-8 (or bytes that are not valid UTF-8)
        Utf8WithMark,
        Utf16LittleEndianWithMark,
        Utf16BigEndianWithMark,
        Utf32WithMark,
        Utf16LittleEndianWithoutMark, ///< most odd bytes zero, no mark
        Utf16BigEndianWithoutMark, ///< most even bytes zero, no mark
        BinaryPropertyList, ///< "bplist00"
        XmlPropertyList,
        CrLineEnds, ///< text whose lines end in CR only (some mark or none)
    };

    /// A new, empty UTF-8 file.
    EVyrAgentFile() = default;

    static Form formOf(const QByteArray &bytes);
    /// Whether bytes start with a byte-order mark of UTF-8, UTF-16 or UTF-32.
    static bool hasUnicodeMark(const QByteArray &bytes);
    /// An agent file's text as the module decodes it (QTextStream in text mode: a byte-order
    /// mark honoured, every CR dropped).
    static QString moduleText(const QByteArray &bytes);
    /// The text Apple parses (EVyrAppleText::decode()); empty where it reads no text.
    static QString appleText(const QByteArray &bytes);
    /// The length of the valid UTF-8 sequence at bytes[i] (1 to 4), or 0 where none starts.
    static int utf8SequenceLength(const QByteArray &bytes, int i);
    /// The line (1 for the first) of the first bytes from offset from on that are not UTF-8,
    /// or 0 when all are.
    static int firstNotUtf8Line(const QByteArray &bytes, int from = 0);
    /// UTF-16 bytes (without a byte-order mark) as text.
    static QString decodeUtf16(const QByteArray &bytes, bool bigEndian);

    /// Splits the bytes of an agent file (as EVyrSafeFile reads it) into lines. False, with
    /// the reason, for a file that cannot be rewritten safely: a property list, UTF-16 without
    /// a byte-order mark, UTF-32, lines that end in CR only, bytes that are not UTF-8 in a
    /// UTF-8 file.
    bool parse(const QByteArray &bytes, QString *error);

    Encoding encoding() const { return m_encoding; }
    bool hasByteOrderMark() const { return !m_bom.isEmpty(); }
    /// The line end that lines added to this file get: CR LF where the file uses it.
    QByteArray lineEnd() const;

    const QVector<Line> &lines() const { return m_lines; }

    /// Replaces line index with text (keeping the line's own end).
    void replaceLine(int index, const QString &text);
    /// Removes line index.
    void removeLine(int index);
    /// Appends text as a new last line; the final newline stays as the file had it.
    void appendLine(const QString &text);

    /// The whole file as bytes.
    QByteArray bytes() const;

private:
    // parse's steps: why bytes in the encoding their start names are not what Apple and the
    // module read alike (bytes not UTF-8, another encoding for Apple), or empty;
    QString encodingProblem(const QByteArray &bytes) const;
    // and the lines of bytes, as the module reads them.
    void splitLines(const QByteArray &bytes);
    QByteArray encode(const QString &text) const;

    Encoding m_encoding = Utf8;
    QByteArray m_bom;
    QVector<Line> m_lines;
    bool m_crlf = false;
};

#endif // EVYRAGENTFILE_H
