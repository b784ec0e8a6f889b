/*
    The findings about a bundle's language folders rather than its agent files: no folder of
    the table at all, a table folder without an agent file, a folder named like a table folder
    but for letter case, a folder the module never reads (Base.lproj, en-GB.lproj, zh_CN.lproj)
    and, for the languages getLanguageList leaves out, whatever unreadable thing stands where
    the agent file belongs.
*/
#ifndef EVYRFOLDERFINDINGS_H
#define EVYRFOLDERFINDINGS_H

#include "evyrinspection.h"
#include "evyrsafefile.h"

#include <QHash>
#include <QString>
#include <QStringList>

class EVyrFolderFindings
{
public:
    /// The folder findings of resources, folder by folder in name order. only: the codes
    /// asked for (empty: every folder). inspected: how the agent file of each code inspected
    /// language by language was found (those files' own findings are made there).
    static EVyrInspection::Findings find(const QString &resources, const QStringList &only,
                                         const QHash<QString, EVyrSafeFile::Status> &inspected);
};

#endif // EVYRFOLDERFINDINGS_H
