// The whole of a bundle's seal set against its files on disk, as codesign --verify checks it.
#include "evyrseal.h"

#include "evyrplistreader.h"
#include "evyrsafefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Hashes
{
    bool read = false;
    QByteArray sha1;
    QByteArray sha256;
};

// The SHA-1 and SHA-256 of a regular file, opened without following a link or blocking.
Hashes hashesOf(const QString &path)
{
    Hashes hashes;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd < 0)
        return hashes;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return hashes;
    }
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            hashes.read = got == 0;
            break;
        }
        sha1.addData(buffer.constData(), int(got));
        sha256.addData(buffer.constData(), int(got));
    }
    ::close(fd);
    hashes.sha1 = sha1.result();
    hashes.sha256 = sha256.result();
    return hashes;
}

QString linkTarget(const QString &path)
{
    QByteArray target(4096, '\0');
    const ssize_t size =
        ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
    return size < 0 ? QString() : QFile::decodeName(target.left(int(size)));
}

} // namespace

QString EVyrSeal::mainExecutable() const
{
    // Info.plist's CFBundleExecutable; without one, the bundle's name, as the system takes it.
    QByteArray bytes;
    QString name;
    if (EVyrSafeFile::readBytes(m_contents + QLatin1String("/Info.plist"), &bytes).ok())
        name = EVyrPlistReader::readTree(bytes)
                   .toMap()
                   .value(QStringLiteral("CFBundleExecutable"))
                   .toString();
    if (name.isEmpty())
        name = QFileInfo(QFileInfo(m_contents).absolutePath()).completeBaseName();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")
        || name == QLatin1String("."))
        return QString();
    return m_contents + QLatin1String("/MacOS/") + name;
}

void EVyrSeal::checkListing(const Listing &listing, const QStringList &onDisk,
                            QMap<QString, Break> *broken) const
{
    const auto breaks = [&](const QString &relative, State state, const QString &why) {
        const QString path = m_contents + QLatin1Char('/') + relative;
        if (!broken->contains(path))
            broken->insert(path, {path, state, why});
    };
    for (auto it = listing.files.cbegin(); it != listing.files.cend(); ++it) {
        const QString path = m_contents + QLatin1Char('/') + it.key();
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
            const Rule *rule = ruleFor(listing.rules, it.key());
            if (!it->optional && !(rule && rule->optional))
                breaks(it.key(), Missing, QStringLiteral("the seal lists it"));
            continue;
        }
        if (it->isLink) {
            if (!S_ISLNK(status.st_mode) || linkTarget(path) != it->symlink)
                breaks(it.key(), Modified,
                       QLatin1String("the seal lists a link to ") + it->symlink);
        } else if (it->nested) {
            continue; // nested code carries a signature of its own, which codesign checks
        } else if (!S_ISREG(status.st_mode)) {
            breaks(it.key(), Modified, QStringLiteral("not a file, where the seal lists one"));
        } else {
            const Hashes hashes = hashesOf(path);
            const bool same =
                !it->sha256.isEmpty() ? hashes.sha256 == it->sha256 : hashes.sha1 == it->sha1;
            if (!hashes.read)
                breaks(it.key(), Modified, QStringLiteral("it cannot be read"));
            else if (!same)
                breaks(it.key(), Modified, QStringLiteral("the seal lists another hash"));
        }
    }
    for (const QString &relative : onDisk) {
        if (listing.files.contains(relative))
            continue;
        const Rule *rule = ruleFor(listing.rules, relative);
        if (!rule || rule->omit)
            continue;
        // A file inside nested code (a framework, a helper app) is sealed by its signature.
        bool inNested = false;
        for (QString folder = QFileInfo(relative).path(); !inNested && folder != QLatin1String(".");
             folder = QFileInfo(folder).path()) {
            const auto listed = listing.files.constFind(folder);
            inNested = listed != listing.files.cend() && listed->nested;
        }
        if (!inNested)
            breaks(relative, Added, QStringLiteral("the seal does not list it"));
    }
}

QVector<EVyrSeal::Break> EVyrSeal::brokenFiles() const
{
    QVector<Break> found;
    if (!m_signed)
        return found;
    QMap<QString, Break> broken;
    // Nothing but Contents in the bundle's root: codesign refuses unsealed contents there. (A
    // bundle that is a disk image's volume itself has the volume's own folders beside it.)
    const QString bundle = QFileInfo(m_contents).absolutePath();
    const QStringList volume {QStringLiteral(".fseventsd"), QStringLiteral(".Trashes"),
                              QStringLiteral(".Spotlight-V100")};
    for (const QString &name : QDir(bundle).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                      | QDir::NoDotAndDotDot)) {
        if (name != QFileInfo(m_contents).fileName() && !volume.contains(name))
            broken.insert(bundle + QLatin1Char('/') + name,
                          {bundle + QLatin1Char('/') + name, Added,
                           QStringLiteral("unsealed contents in the bundle's root")});
    }
    // Every file and link under Contents, links not followed, but for what the seal leaves out.
    const QString executable = mainExecutable();
    QStringList onDisk;
    QDirIterator it(m_contents,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir() && !info.isSymLink())
            continue;
        const QString relative = path.mid(m_contents.size() + 1);
        if (relative.startsWith(QLatin1String("_CodeSignature/"))
            || relative == QLatin1String("CodeResources") || path == executable)
            continue;
        onDisk << relative;
    }
    // Each listing's files are there as it lists them; what is there unlisted, by the newest.
    for (const Listing &listing : m_listings)
        checkListing(listing, &listing == &m_listings.constFirst() ? onDisk : QStringList(),
                     &broken);
    found.reserve(broken.size());
    for (const Break &entry : std::as_const(broken))
        found.append(entry);
    return found;
}
