/*
    Renders an inspection report (EVyrInspection::inspect) for people: text tables for a
    terminal, or one line per finding in the form compilers use (PATH:LINE: SEVERITY: MESSAGE
    [code]), which editors and CI services annotate. Control characters from a bundle are shown
    escaped, and columns line up by display width (CJK characters are two columns wide).
*/
#ifndef EVYRREPORTTABLE_H
#define EVYRREPORTTABLE_H

#include <QJsonObject>
#include <QString>

class EVyrReportTable
{
public:
    static QString render(const QJsonObject &report);
    static QString renderGcc(const QJsonObject &report);

    /// text with control characters (C0, DEL, C1, line and paragraph separators, bidi
    /// controls) written as \n, \t, \r or \u{...}, and a backslash as \\.
    static QString escaped(const QString &text);
    /// The columns text takes in a terminal.
    static int displayWidth(const QString &text);
};

#endif // EVYRREPORTTABLE_H
