/*
    Text from a bundle, a partner list or a command line made safe to write to a terminal or a
    log that a tool reads: no character a terminal acts on (escape sequences, carriage returns,
    line breaks, bidirectional controls) and nothing that forges a compiler's location.
*/
#ifndef EVYRTERMINALTEXT_H
#define EVYRTERMINALTEXT_H

#include <QString>

class QTextStream;

namespace EVyrTerminalText {

/// What a backslash of the text becomes.
enum Backslash {
    Doubled, ///< \\, so that every escape shown stands for one character
    Kept, ///< as it is: for a file's own lines, where a backslash is the file's own escape
};

/// Whether a terminal acts on c or cannot show it: a control character (C0, DEL, C1, line and
/// paragraph separators, bidi controls, a byte-order mark) or a surrogate (pairs are shown).
bool isControl(QChar c);

/// text with control characters (C0, DEL, C1, line and paragraph separators, bidi controls, a
/// byte-order mark) and lone surrogates written as \n, \t, \r or \u{...}, and a backslash as
/// backslash says. Text without any is returned as it is, uncopied.
QString escaped(const QString &text, Backslash backslash = Doubled);

/// Each line of text escaped with backslashes kept, its line break ("\n") kept.
QString escapedLines(const QString &text);
/// Writes escapedLines(text) to out, a line at a time.
void writeEscapedLines(QTextStream &out, const QString &text);

/// A path escaped for the start of a line in the form compilers use (PATH:LINE: SEVERITY:),
/// with every colon that a digit follows written as \u{3a}, so that a folder named
/// "a:99: error: x" is read as no location.
QString locationPath(const QString &path);

} // namespace EVyrTerminalText

#endif // EVYRTERMINALTEXT_H
