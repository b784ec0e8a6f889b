/*
    The module's language table: the language codes a host switches between, in their fixed
    order, and the folder (<folder>.lproj) each code's agent file lives in.
*/
#ifndef EVYRLANGUAGES_H
#define EVYRLANGUAGES_H

#include <QString>
#include <QStringList>

class EVyrLanguages
{
public:
    /// The codes, in the table's order.
    static const QStringList &codes();
    /// The position of a code in codes(); for anything that is not one of the codes, the
    /// position of "en", whose folder it reads.
    static int indexOf(const QString &code);
    /// The folder name (before ".lproj") of a code: "cn" gives "zh-Hans"; anything that is not
    /// one of the codes gives "en".
    static QString folderOf(const QString &code);
    /// The code whose folder name is folder exactly, or an empty string.
    static QString codeOfFolder(const QString &folder);
    /// Whether folder is the folder of a code (letter case counts).
    static bool isTableFolder(const QString &folder) { return !codeOfFolder(folder).isEmpty(); }

    /// The name of the agent file in a language folder.
    static QString agentFileName() { return QStringLiteral("InfoPlist.strings"); }
    /// What a language folder's name ends in.
    static QString folderSuffix() { return QStringLiteral(".lproj"); }

    /// The path of a code's language folder in a resources directory.
    static QString folderPath(const QString &resources, const QString &code);
    /// The path of a code's agent file in a resources directory.
    static QString agentFilePath(const QString &resources, const QString &code);
};

#endif // EVYRLANGUAGES_H
