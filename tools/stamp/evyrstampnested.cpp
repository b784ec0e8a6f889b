#include "evyrstampnested.h"

#include "evyrplistreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a bundle keeps its code, below Contents (or a framework's current version), in the
// order of Apple's guidance: frameworks, plug-ins, helpers, login items and the like, XPC
// services.
const char *const codeFolders[] = {"Frameworks",
                                   "SharedFrameworks",
                                   "PlugIns",
                                   "Extensions",
                                   "Helpers",
                                   "MacOS",
                                   "Library/LoginItems",
                                   "Library/LaunchServices",
                                   "Library/QuickLook",
                                   "Library/Spotlight",
                                   "Library/SystemExtensions",
                                   "XPCServices"};
// The name endings of bundles that are code (signed as a whole).
const char *const codeBundles[] = {
    "app",        "appex",           "xpc",  "framework", "bundle", "plugin", "qlgenerator",
    "mdimporter", "systemextension", "dext", "kext"};

// Reads at most limit bytes of the regular file at path, never following a link.
QByteArray readBounded(const QString &path, qint64 limit)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes;
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        bytes.resize(int(std::min<qint64>(limit, status.st_size)));
        qint64 got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(int(got));
    }
    ::close(fd);
    return bytes;
}

// The main executable's name, from the bundle's Info.plist (base: its Contents folder).
QString mainExecutable(const QString &base)
{
    const EVyrPlistReader::Result plist =
        EVyrPlistReader::read(readBounded(base + QLatin1String("/Info.plist"), 1 << 20));
    for (const auto &entry : plist.entries) {
        if (entry.first == QLatin1String("CFBundleExecutable"))
            return entry.second;
    }
    return QString();
}

bool isCodeBundle(const QFileInfo &info)
{
    for (const char *suffix : codeBundles) {
        if (info.suffix() == QLatin1String(suffix))
            return true;
    }
    return false;
}

struct Walk
{
    QStringList *code = nullptr;
    int entries = 0;
    QString error;
};

bool collectBundle(const QString &bundle, int depth, Walk &walk);

// The code in folder, its plain subfolders included; skip is a file name to pass over (the
// bundle's main executable, signed with the bundle).
bool collectFolder(const QString &folder, const QString &skip, int depth, Walk &walk)
{
    if (depth > EVyrStampNested::maxDepth) {
        walk.error = folder + QLatin1String(": code nested deeper than ")
            + QString::number(EVyrStampNested::maxDepth) + QLatin1String(" levels");
        return false;
    }
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (++walk.entries > EVyrStampNested::maxEntries) {
            walk.error = folder + QLatin1String(": more than ")
                + QString::number(EVyrStampNested::maxEntries)
                + QLatin1String(" entries where code is kept");
            return false;
        }
        if (entry.isSymLink() || entry.fileName() == skip)
            continue;
        if (entry.isDir() && isCodeBundle(entry)) {
            if (!collectBundle(entry.filePath(), depth + 1, walk))
                return false;
            walk.code->append(entry.filePath());
        } else if (entry.isDir()) {
            if (!collectFolder(entry.filePath(), QString(), depth + 1, walk))
                return false;
        } else if (EVyrStampNested::isMachO(entry.filePath())) {
            walk.code->append(entry.filePath());
        }
    }
    return true;
}

bool collectBundle(const QString &bundle, int depth, Walk &walk)
{
    // A framework keeps its code in its current version (Versions/Current names it), any
    // other bundle in Contents.
    QString base = bundle + QLatin1String("/Contents");
    if (bundle.endsWith(QLatin1String(".framework"))) {
        const QFileInfo current(bundle + QLatin1String("/Versions/Current"));
        const QString version = current.isSymLink() ? current.symLinkTarget() : QString();
        const QFileInfo target(version);
        base = !version.isEmpty() && target.absolutePath() == current.absolutePath()
                && target.isDir() && !target.isSymLink()
            ? version
            : bundle;
    }
    const QString skip = mainExecutable(base);
    for (const char *name : codeFolders) {
        const QFileInfo folder(base + QLatin1Char('/') + QLatin1String(name));
        if (folder.isDir() && !folder.isSymLink()
            && !collectFolder(folder.filePath(),
                              QLatin1String(name) == QLatin1String("MacOS") ? skip : QString(),
                              depth + 1, walk))
            return false;
    }
    return true;
}

} // namespace

bool EVyrStampNested::isMachO(const QString &path)
{
    const QByteArray head = readBounded(path, 4);
    if (head.size() < 4)
        return false;
    const quint32 magic = quint32(quint8(head[0])) << 24 | quint32(quint8(head[1])) << 16
        | quint32(quint8(head[2])) << 8 | quint32(quint8(head[3]));
    // 32- and 64-bit Mach-O, either byte order, and universal files (32- and 64-bit tables).
    switch (magic) {
    case 0xFEEDFACE:
    case 0xFEEDFACF:
    case 0xCEFAEDFE:
    case 0xCFFAEDFE:
    case 0xCAFEBABE:
    case 0xCAFEBABF:
    case 0xBEBAFECA:
    case 0xBFBAFECA:
        return true;
    default:
        return false;
    }
}

bool EVyrStampNested::codeInside(const QString &bundle, QStringList *code, QString *error)
{
    code->clear();
    Walk walk;
    walk.code = code;
    if (collectBundle(bundle, 0, walk))
        return true;
    code->clear();
    *error = walk.error;
    return false;
}
