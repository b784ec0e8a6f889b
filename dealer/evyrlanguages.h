/*
    The module's language table: the language codes a host switches between, in their fixed
    order, and the folder (<folder>.lproj) each code's agent file lives in; and the bundle's
    paths and folder rules around it: where the resources directory is, what a language
    folder's name is, and which language folders the module reads.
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

    /// The folder name, suffix included, of a code: "cn" gives "zh-Hans.lproj".
    static QString folderNameOf(const QString &code) { return folderOf(code) + folderSuffix(); }
    /// A language folder's name without its suffix (of any letter case): "EN.LPROJ" gives "EN".
    static QString nameOfFolder(const QString &folder)
    {
        return folder.chopped(folderSuffix().size());
    }
    /// The table folder name ("zh-Hans") that name (a folder name without ".lproj") equals
    /// only when letter case is ignored; empty when name is a table folder or none at all.
    static QString caseVariantOf(const QString &name);

    /// What the module makes of a language folder, by its name without ".lproj".
    enum FolderKind {
        TableFolder, ///< a folder of the table: the module reads it
        CaseVariantFolder, ///< a table folder's name but for letter case: the module opens the
                           ///< table name, which finds it only where the volume ignores case
        BaseFolder, ///< "Base", the development language's resources: never read
        OtherFolder, ///< any other name: never read
    };
    /// The kind of the folder name (without ".lproj"); tableFolder, if given, is set to the
    /// table folder it is (TableFolder) or matches but for letter case (CaseVariantFolder),
    /// and emptied otherwise.
    static FolderKind folderKind(const QString &name, QString *tableFolder = nullptr);

    /// The resources directory of a bundle whose executable is in applicationDir (its
    /// Contents/MacOS folder): applicationDir followed by "/../Resources", taken as given.
    static QString resourcesOfApplicationDir(const QString &applicationDir)
    {
        return applicationDir + QLatin1String("/../") + resourcesFolderName();
    }
    /// The resources directory below a bundle's folder: "Contents/Resources".
    static QString bundleResourcesPath()
    {
        return QLatin1String("Contents/") + resourcesFolderName();
    }
    /// The name of the resources directory: "Resources".
    static QString resourcesFolderName() { return QStringLiteral("Resources"); }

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
