#include "evyrbundle.h"

#include "evyrlanguages.h"

#include <QDir>
#include <QFileInfo>

bool EVyrBundle::locate(const QString &path, Accept accept, QString *resources, QString *error)
{
    const QFileInfo info(path);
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
    for (const QString &candidate :
         {QStringLiteral("Contents/Resources"), QStringLiteral("Resources")}) {
        if (QFileInfo(dir.filePath(candidate)).isDir()) {
            *resources = QDir::cleanPath(dir.filePath(candidate));
            return true;
        }
    }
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
    for (const QString &code : EVyrLanguages::codes()) {
        if (hasLanguageFolder(resources, code))
            codes.append(code);
    }
    return codes;
}

QString EVyrBundle::caseVariantOf(const QString &name)
{
    for (const QString &code : EVyrLanguages::codes()) {
        const QString folder = EVyrLanguages::folderOf(code);
        if (folder == name)
            return QString();
        if (folder.compare(name, Qt::CaseInsensitive) == 0)
            return folder;
    }
    return QString();
}
