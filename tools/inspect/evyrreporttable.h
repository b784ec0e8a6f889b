/*
    Writes an inspection report (EVyrInspection::inspect) for people: text tables for a
    terminal, or one line per finding in the form compilers use (PATH:LINE: SEVERITY: MESSAGE
    [code]), which editors and CI services annotate. Control characters from a bundle are shown
    escaped (EVyrTerminalText), a path's ":<digits>" too where it starts a line, and columns
    line up by display width (CJK characters are two columns wide).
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

    /// The columns text takes in a terminal.
    static int displayWidth(QStringView text);
};

#endif // EVYRREPORTTABLE_H
