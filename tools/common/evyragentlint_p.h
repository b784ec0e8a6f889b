/*
    What the lint's files share: an entry as it quotes it, and why the module reads nothing
    from a line Apple reads an entry from.
*/
#ifndef EVYRAGENTLINT_P_H
#define EVYRAGENTLINT_P_H

#include "evyrentryscanner.h"
#include "evyrstringsreader.h"

#include <QString>
#include <QStringView>

namespace EVyrAgentLintPrivate {

/// Text in double quotes.
inline QString quoted(QStringView text)
{
    return QLatin1Char('"') + text.toString() + QLatin1Char('"');
}

/// An entry as written: "key" = "value".
inline QString entryText(QStringView key, QStringView value)
{
    return quoted(key) + QLatin1String(" = ") + quoted(value);
}

/// Why the module reads nothing from a line that Apple reads an entry from, and how to fix it.
QString moduleMisses(const EVyrEntryScanner::Line &line, const EVyrStringsReader::Entry &apple,
                     int appleEntries);

} // namespace EVyrAgentLintPrivate

#endif // EVYRAGENTLINT_P_H
