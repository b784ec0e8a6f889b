/*
    What the tools know of a bundle's folders: the rule from a path given on the command line
    (an .app bundle, its Contents folder, a Resources folder) to the resources directory the
    module reads, the language folders of the module's table found there, and the folders
    named like a table folder but for letter case.
*/
#ifndef EVYRBUNDLE_H
#define EVYRBUNDLE_H

#include "evyrlanguages.h"

#include <QString>
#include <QStringList>

class EVyrBundle
{
public:
    enum Accept {
        AnyFolder, ///< an .app bundle, its Contents folder, or a folder taken as Resources
        BundleOnly, ///< an .app bundle or its Contents folder, with a Resources folder
    };

    /// The resources directory of path, cleaned and absolute: path/Contents/Resources, else
    /// path/Resources, else (AnyFolder) path itself unless it names an .app or a Contents
    /// folder. False, with a message that starts with path, otherwise.
    static bool locate(const QString &path, Accept accept, QString *resources, QString *error);

    /// Whether resources holds the language folder of code (a directory, or a link to one).
    static bool hasLanguageFolder(const QString &resources, const QString &code);
    /// The codes, in table order, whose language folder resources holds.
    static QStringList codesWithFolder(const QString &resources);

    /// What the module makes of a language folder of a resources directory.
    struct Folder
    {
        QString name; ///< the folder's name without ".lproj"
        EVyrLanguages::FolderKind kind = EVyrLanguages::OtherFolder;
        /// The table folder it is, or is named like but for letter case; else empty.
        QString tableFolder;
        /// Whether the module reads it there: a table folder, or a case variant that is the
        /// table folder itself on a volume that ignores letter case.
        bool read = false;
        /// The table folder it may have meant (a case variant's table folder, else
        /// likelyTableFolder()); empty for a table folder or where none fits.
        QString meant;
    };
    /// The folder (a name ending in .lproj, in any letter case) of resources, classified: the
    /// one rule for which language folders the module never reads.
    static Folder classify(const QString &resources, const QString &folder);
    /// "; did you mean <meant>.lproj?", or empty when meant is.
    static QString didYouMean(const QString &meant);
    /// The table folder a folder name most likely means: sv for se, pt-BR for pt, zh_CN for
    /// zh-Hans, a region dropped, an old English name ("German"). Empty when none fits.
    static QString likelyTableFolder(const QString &name);
    /// Every language folder of resources (a name ending in .lproj, in any letter case, a
    /// directory or a link to one), the module's and the others, sorted by name.
    static QStringList languageFolders(const QString &resources);
    /// Notes on the language folders of resources that the module never reads but Apple
    /// would: a folder named like a table folder but for letter case, or one the module
    /// does not know (en-US, English, sv, zh_CN), each with the folder it may have meant.
    /// Base.lproj is no such folder.
    static QStringList unreadFolders(const QString &resources);
    /// The language folders of resources that Apple may read and the module never does (a
    /// folder of no table language, Base.lproj, a table folder's name in other letter case on
    /// a volume that keeps case), sorted by name.
    static QStringList appleOnlyFolders(const QString &resources);
    /// Whether two paths name one folder: on a case-insensitive volume (macOS's default)
    /// "en.lproj" names "EN.lproj". False when either is missing.
    static bool sameFolder(const QString &a, const QString &b);
};

#endif // EVYRBUNDLE_H
