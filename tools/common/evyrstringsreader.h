/*
    Reads a .strings text the way Apple's property-list parser does, to set beside what the
    module reads: keys and values quoted with " or ', or unquoted, the escapes (\n \t \r \"
    \\ \' and the other C escapes, \U with up to four hex digits, octal of one to three
    digits read as NextStep Latin), block comments and // comments (which end at LF, CR,
    U+2028 or U+2029), entries over several lines or several on one line, the "key";
    shorthand (the value is the key), values that are dictionaries, arrays or data (hex digits
    in pairs), nested up to 512 levels, and a file that is one braced dictionary.

    The file's first object must read, or Apple rejects the file. Later, where no key can
    start (a stray character, a quoted key never closed) Apple stops reading and keeps the
    entries before (in braces, it goes back to just after such a quote and wants the closing
    brace there, after blanks and comments; an array drops an element it cannot read when
    its ")" follows where that reading stopped, after blanks and comments); a comment never
    closed runs to the end. Any other syntax error (a key without "=" or ";", a value
    missing, no ";" after a value, a value nested too deep, whatever it is) rejects the whole
    file, with the line of the error. EVyrAppleText makes the text from a file's bytes.

    Pure: text (or bytes) in, entries out; no I/O. Linear in the length of the text;
    recursive to 512 levels, which a thread of a main thread's stack holds.
*/
#ifndef EVYRSTRINGSREADER_H
#define EVYRSTRINGSREADER_H

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVector>

class EVyrStringsReader
{
public:
    enum ValueKind { String, Dictionary, Array, Data };

    struct Entry
    {
        QString key;
        QString value;
        int line = 0; ///< where the key starts (1 for the first line)
        int lastLine = 0; ///< where its ";" stands
        int start = 0; ///< the offset in the text where the key starts
        int end = 0; ///< the offset just after its ";"
        bool quotedKey = true;
        bool shorthand = false; ///< "key"; (the value is the key)
        bool escapes = false; ///< a backslash escape in the key or the value
        ValueKind kind = String; ///< for any other kind, value names it ("<a dictionary>")
    };

    struct Result
    {
        bool ok = true;
        int errorLine = 0; ///< where the syntax error is, when !ok
        QString error; ///< what it is, when !ok
        QVector<Entry> entries; ///< in text order; those before the error when !ok
        int lineCount = 0;
        int stopLine = 0; ///< where Apple stopped reading, keeping the entries before; 0: none
        QString stopReason; ///< what stands there, when it stopped
        int openCommentLine = 0; ///< where a comment never closed starts; 0: none
        QVector<int> oneLineComments; ///< the lines of /* ... */ comments that open and close there
    };

    static Result read(QStringView text);
    /// Apple's reading of a file's bytes: the text EVyrAppleText::decode() makes of them,
    /// read. Bytes Apple cannot decode are a result that is not ok, on the line of the first
    /// such bytes; a file of no character reads as no entries (Apple rejects it as no property
    /// list, which loses nothing).
    static Result readBytes(const QByteArray &bytes);

    /// Apple's entries by the line they start on, for setting them beside the module's reading
    /// line by line. Empty for a result that is not ok: Apple reads nothing from that file.
    class LineIndex
    {
    public:
        explicit LineIndex(const Result &result);

        /// How many entries start on line (1 for the first line).
        int countOn(int line) const { return inRange(line) ? countAt[line] : 0; }
        /// The index (in the result's entries) of the first entry that starts on line, or -1.
        int firstOn(int line) const { return inRange(line) ? firstAt[line] : -1; }
        /// The entries that start on line.
        QVector<Entry> startingOn(int line) const;
        /// The index of the entry that started on an earlier line and runs over line (its value
        /// spans lines), or -1.
        int insideOn(int line) const { return inRange(line) ? insideOf[line] : -1; }

    private:
        bool inRange(int line) const { return line >= 0 && line < lines; }

        QVector<Entry> entries;
        int lines;
        QVector<int> firstAt;
        QVector<int> countAt;
        QVector<int> insideOf;
    };
};

#endif // EVYRSTRINGSREADER_H
