/*
    Finds what in an agent file the module will not read the way its author meant: lines
    that look like entries but yield none, keys that miss a reserved key by letter case,
    HasAgent values other than "1", keys set twice, files that yield no entry at all.
*/
#ifndef EVYRAGENTLINT_H
#define EVYRAGENTLINT_H

#include "evyrsafefile.h"

#include <QString>
#include <QVector>

class EVyrAgentLint
{
public:
    struct Finding
    {
        int line = 0; ///< 0 for a finding about the whole file
        QString code; ///< a stable identifier, such as "blank-around-equals"
        QString message;
    };

    /// The findings of an agent file's text, as the dealer reads it.
    static QVector<Finding> lintText(const QString &text);
    /// The findings of the agent file at path; a compiled binary property list is one finding,
    /// and so is a file the module cannot open (not an ordinary file, too large, ...).
    static QVector<Finding> lintFile(const QString &path);
    /// The finding for a file the module cannot open, with what to do about it.
    static Finding openFinding(const EVyrSafeFile::Outcome &outcome);
};

#endif // EVYRAGENTLINT_H
