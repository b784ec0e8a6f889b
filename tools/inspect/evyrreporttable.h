/*
    Writes an inspection report (EVyrInspection::inspect) for people: text tables for a
    terminal, or one line per finding in the form compilers use (PATH:LINE: SEVERITY: MESSAGE
    [code]), which editors and CI services annotate. Control characters from a bundle are shown
    escaped, and columns line up by display width (CJK characters are two columns wide).
*/
#ifndef EVYRREPORTTABLE_H
#define EVYRREPORTTABLE_H

#include "evyrinspection.h"

#include <QString>

class EVyrReportWriter;

class EVyrReportTable
{
public:
    static void write(const EVyrInspection::Report &report, EVyrReportWriter &out);
    static void writeGcc(const EVyrInspection::Report &report, EVyrReportWriter &out);

    /// text with control characters (C0, DEL, C1, line and paragraph separators, bidi
    /// controls, a byte-order mark) and lone surrogates written as \n, \t, \r or \u{...}, and a
    /// backslash as
    /// \\. Text without any is returned as it is, uncopied.
    static QString escaped(const QString &text);
    /// The columns text takes in a terminal.
    static int displayWidth(QStringView text);
};

#endif // EVYRREPORTTABLE_H
