/*
 * Picks one message that says why the module gets nothing from a line and what to change in it.
 * The tests on the entry as Apple reads it (lines spanned, entries on the line, kind of value,
 * shorthand, unquoted key) come first, then the scanner's verdict, and the first match returns. An
 * entry over two lines is therefore told to be joined, whatever verdict its line got.
 */
#include "evyragentlint_p.h"

QString EVyrAgentLintPrivate::moduleMisses(const EVyrEntryScanner::Line &line,
                                           const EVyrStringsReader::Entry &apple, int appleEntries)
{
    const QString reason = QLatin1String("the module reads nothing here: ")
        + QLatin1String(EVyrEntryScanner::describe(line.verdict));
    if (apple.lastLine > apple.line) {
        return QLatin1String("the module reads nothing here: the entry spans lines ")
            + QString::number(apple.line) + QChar(0x2013) + QString::number(apple.lastLine)
            + QLatin1String("; join lines ") + QString::number(apple.line) + QChar(0x2013)
            + QString::number(apple.lastLine) + QLatin1String(" into one");
    }
    if (appleEntries > 1) {
        return QLatin1String("the module reads nothing from a line of ")
            + QString::number(appleEntries)
            + QLatin1String(" entries; put each entry on a line of its own");
    }
    // Ahead of the cases below that print apple.value, so those work with a string; this message
    // names only the key.
    if (apple.kind != EVyrStringsReader::String) {
        return reason
            + QLatin1String("; Apple reads a value that is no string here, which no host reads "
                            "as text: give ")
            + quoted(apple.key) + QLatin1String(" a string value");
    }
    if (apple.shorthand) {
        return QLatin1String("the module does not know the \"key\"; shorthand; write it out: ")
            + entryText(apple.key, apple.value) + QLatin1Char(';');
    }
    if (!apple.quotedKey) {
        return QLatin1String("the module reads nothing from an unquoted key; quote the key: ")
            + quoted(apple.key) + QLatin1String(" = ...;");
    }
    switch (line.verdict) {
    case EVyrEntryScanner::BlankAroundEquals:
        return reason + QLatin1String("; use spaces, not tabs, around \"=\"");
    case EVyrEntryScanner::NoSemicolon: {
        const QString trimmed = line.text.toString().trimmed();
        // One verdict, two remedies. A line ending in "b" ; loses its semicolon, is trimmed and
        // then ends in a quote, so the blank is what to remove. A line ending in "b" has no
        // semicolon to chop and gets the message below.
        if (trimmed.endsWith(QLatin1Char(';'))
            && trimmed.chopped(1).trimmed().endsWith(QLatin1Char('"'))) {
            return QLatin1String("the module reads nothing here: a blank stands before \";\"; "
                                 "remove the blank before \";\"");
        }
        return reason + QLatin1String("; put \";\" right after the closing quote");
    }
    case EVyrEntryScanner::QuoteInside:
        return reason
            + QLatin1String("; the module cannot read a double quote in a key or value "
                            "(a backslash escapes nothing for it): leave it out");
    case EVyrEntryScanner::NotEntryLike:
        return QLatin1String("the module reads nothing from unquoted text; quote key and value: ")
            + entryText(apple.key, apple.value) + QLatin1Char(';');
    default:
        // Verdicts without a remedy of their own get the whole entry spelled out from Apple's key
        // and value.
        return reason + QLatin1String("; write it as ") + entryText(apple.key, apple.value)
            + QLatin1Char(';');
    }
}
