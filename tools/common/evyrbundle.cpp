/*
 * Turns a path into the resources directory to work in, and sorts the language folders there by
 * whether the module reads them. classify() holds that rule: appleOnlyFolders() and
 * unreadFolders() both walk languageFolders() and ask it about each name, one to return bare
 * names, the other to return notes with a suggestion. Nothing is remembered between calls, so the
 * results follow the disk as it is at that moment.
 */
#include "evyrbundle.h"

#include "evyrlanguages.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

bool EVyrBundle::locate(const QString &path, Accept accept, QString *resources, QString *error)
{
    const QFileInfo info(path);
    // The reason passed in shows only for AnyFolder; BundleOnly has one message for each failure.
    // It returns false so that a caller can set the error and leave in one statement.
    const auto refuse = [&](const char *why) {
        *error = path
            + (accept == BundleOnly
                   ? QLatin1String(": not an .app bundle with a Contents/Resources folder")
                   : QLatin1String(why));
        return false;
    };
    if (!info.exists())
        return refuse(": no such file or directory");
    // (A bundle to write into need not be listable itself.)
    if (!info.isDir() || (accept == AnyFolder && !info.isReadable()))
        return refuse(": not a readable folder");
    const QDir dir(info.absoluteFilePath());
    // The order matters: the path of a bundle is tried first, then that of its Contents folder,
    // and the first directory found wins.
    for (const QString &candidate :
         {EVyrLanguages::bundleResourcesPath(), EVyrLanguages::resourcesFolderName()}) {
        if (QFileInfo(dir.filePath(candidate)).isDir()) {
            *resources = QDir::cleanPath(dir.filePath(candidate));
            return true;
        }
    }
    // Only AnyFolder gets past this, and only for a plain folder. An .app or Contents folder
    // without Resources is refused, since taking it as the resources directory itself would put
    // language folders in the wrong place.
    if (accept == BundleOnly || info.fileName().endsWith(QLatin1String(".app"))
        || info.fileName() == QLatin1String("Contents"))
        return refuse(": the bundle has no Resources folder");
    *resources = QDir::cleanPath(dir.absolutePath());
    return true;
}

bool EVyrBundle::hasLanguageFolder(const QString &resources, const QString &code)
{
    return QFileInfo(EVyrLanguages::folderPath(resources, code)).isDir();
}

QStringList EVyrBundle::codesWithFolder(const QString &resources)
{
    QStringList codes;
    // Walks the table and not the disk, so a folder of no table language cannot appear in the
    // result.
    for (const QString &code : EVyrLanguages::codes()) {
        if (hasLanguageFolder(resources, code))
            codes.append(code);
    }
    return codes;
}

QString EVyrBundle::likelyTableFolder(const QString &name)
{
    static const QHash<QString, QString> names {
        {QStringLiteral("sv"), QStringLiteral("se")},
        {QStringLiteral("cs"), QStringLiteral("cz")},
        {QStringLiteral("english"), QStringLiteral("en")},
        {QStringLiteral("french"), QStringLiteral("fr")},
        {QStringLiteral("german"), QStringLiteral("de")},
        {QStringLiteral("japanese"), QStringLiteral("ja")},
        {QStringLiteral("spanish"), QStringLiteral("es")},
        {QStringLiteral("italian"), QStringLiteral("it")},
        {QStringLiteral("dutch"), QStringLiteral("nl")},
    };
    const QString lower = name.toLower();
    // Chinese is settled by script and never reaches the table lookup below. A Traditional mark
    // anywhere in the name decides: zh_TW and zh-HK give zh-Hant, while zh_CN and a bare zh fall
    // through to zh-Hans.
    if (lower.startsWith(QLatin1String("zh"))) {
        for (const char *traditional : {"hant", "tw", "hk", "mo"}) {
            if (lower.contains(QLatin1String(traditional)))
                return QStringLiteral("zh-Hant");
        }
        return QStringLiteral("zh-Hans");
    }
    // Cuts at the first hyphen, then at the first underscore: sv_SE becomes sv, which the map
    // turns into se. A base the map does not hold, such as de from de-AT, stays as it is.
    const QString base = lower.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    const QString mapped = names.value(base, base);
    // The last word is the language table's: a name it does not know gives an empty string, so no
    // suggestion is made for a folder the module would not read either.
    return EVyrLanguages::isTableFolder(mapped) ? mapped : QString();
}

QStringList EVyrBundle::languageFolders(const QString &resources)
{
    // (QDir matches a name filter in any letter case: EN.LPROJ is one too.)
    return QDir(resources).entryList({QLatin1Char('*') + EVyrLanguages::folderSuffix()},
                                     QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

EVyrBundle::Folder EVyrBundle::classify(const QString &resources, const QString &folder)
{
    Folder classified;
    classified.name = EVyrLanguages::nameOfFolder(folder);
    classified.kind = EVyrLanguages::folderKind(classified.name, &classified.tableFolder);
    switch (classified.kind) {
    case EVyrLanguages::TableFolder:
        classified.read = true;
        break;
    // With EN.lproj on a volume that keeps case, the table name finds either nothing or another
    // folder, and sameFolder() is false both times. Where case is ignored, both paths reach one
    // folder and it counts as read.
    case EVyrLanguages::CaseVariantFolder:
        // The module opens the table name, which finds this folder where the volume ignores
        // letter case.
        classified.read = sameFolder(resources + QLatin1Char('/') + folder,
                                     resources + QLatin1Char('/') + classified.tableFolder
                                         + EVyrLanguages::folderSuffix());
        classified.meant = classified.tableFolder;
        break;
    case EVyrLanguages::BaseFolder:
    case EVyrLanguages::OtherFolder:
        // read keeps its default of false for both kinds, so Base.lproj is unread too; callers
        // that want it left out must test the kind.
        classified.meant = likelyTableFolder(classified.name);
        break;
    }
    return classified;
}

QString EVyrBundle::didYouMean(const QString &meant)
{
    // An empty meant adds nothing, so callers can append the result without a test.
    return meant.isEmpty() ? QString()
                           : QLatin1String("; did you mean ") + meant
            + EVyrLanguages::folderSuffix() + QLatin1Char('?');
}

QStringList EVyrBundle::appleOnlyFolders(const QString &resources)
{
    QStringList folders;
    for (const QString &folder : languageFolders(resources)) {
        // Base.lproj is kept here, unlike in unreadFolders().
        if (!classify(resources, folder).read)
            folders << folder;
    }
    return folders;
}

QStringList EVyrBundle::unreadFolders(const QString &resources)
{
    QStringList notes;
    for (const QString &folder : languageFolders(resources)) {
        const Folder classified = classify(resources, folder);
        // Base.lproj is no mistake to report, so it gets no note though the module does not read
        // it.
        if (classified.read || classified.kind == EVyrLanguages::BaseFolder)
            continue;
        notes << resources + QLatin1Char('/') + folder
                + (classified.kind == EVyrLanguages::CaseVariantFolder
                       ? QLatin1String(": named like ") + classified.tableFolder
                           + EVyrLanguages::folderSuffix()
                           + QLatin1String(" but for letter case, so the module never reads it "
                                           "here: no partner data is written there")
                       : QLatin1String(": not a folder of the module's language table (Apple "
                                       "may read it, the module never does): no partner data is "
                                       "written there"))
                + didYouMean(classified.meant);
    }
    return notes;
}
