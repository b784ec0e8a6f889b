#include "evyrsafewrite.h"

#include "evyrfilemetadata_p.h"
#include "evyrtesthook.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// write() may take only part of the bytes, so the loop goes on from where it stopped, and repeats
// a call that a signal interrupted.
bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write of 0 bytes sets no errno, yet prepare() builds its message from it, so one
            // is set here.
            if (put == 0)
                errno = EIO;
            return false;
        }
        done += put;
    }
    return true;
}

// Whether the file holds exactly bytes, read back through the descriptor.
bool holds(int fd, const QByteArray &bytes)
{
    struct stat info;
    // The size is compared first, so a file with extra bytes after the right ones fails as well.
    if (::fstat(fd, &info) != 0 || info.st_size != bytes.size())
        return false;
    QByteArray back(int(bytes.size()), '\0');
    for (qsizetype done = 0; done < back.size();) {
        const ssize_t got = ::pread(fd, back.data() + done, size_t(back.size() - done), done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return back == bytes;
}

// A temporary file of a new name in the folder, made without following a link: the name
// pattern of mkstemp ("XXXXXX" made six letters or digits), opened with O_EXCL, private.
int makeTemporary(int folder, const QByteArray &prefix, QByteArray *name)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = prefix;
        for (int i = 0; i < 6; ++i)
            *name += letters[QRandomGenerator::system()->bounded(62)];
        const int fd = ::openat(folder, name->constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The old file's owner and group (where this user may give them), mode and extended
// attributes given to the new file fd, and from (the old file's descriptor) closed: what
// could not be given, with its code, or empty.
QString copyMetadata(int from, const struct stat &old, int fd, int *code)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) {
        *code = errno;
        ::close(from);
        return QStringLiteral("cannot give the new file the old one's owner");
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
        *code = errno;
        ::close(from);
        return QStringLiteral("cannot give the new file the old one's mode");
    }
    const bool attributes = EVyrFileMetadata::copyAttributes(from, fd);
    *code = errno;
    ::close(from);
    return attributes ? QString()
                      : QStringLiteral("cannot give the new file the old one's extended "
                                       "attributes");
}

// bytes written to the new file fd, synced to disk and read back, and fd closed: what failed,
// with its code, or empty.
QString writeNew(int fd, const QByteArray &bytes, int *code)
{
    *code = 0;
    if (EVyrTestHook::failsAt("write"))
        *code = EIO;
    else if (!writeAll(fd, bytes))
        *code = errno;
    if (*code) {
        ::close(fd);
        return QStringLiteral("cannot write the new file beside it");
    }
    if (EVyrTestHook::failsAt("sync"))
        *code = EIO;
    else if (!EVyrSafeWrite::syncToDisk(fd))
        *code = errno;
    if (*code) {
        ::close(fd);
        return QStringLiteral("cannot sync the new file to disk");
    }
    if (!holds(fd, bytes)) {
        ::close(fd);
        *code = EIO;
        return QStringLiteral("the new file does not read back as written");
    }
    if (::close(fd) != 0) {
        *code = errno;
        return QStringLiteral("cannot close the new file");
    }
    return QString();
}

} // namespace

EVyrSafeWrite::EVyrSafeWrite(const QString &target)
    : EVyrSafeWrite(QString(), target)
{ }

EVyrSafeWrite::EVyrSafeWrite(const QString &root, const QString &target)
    : m_root(root)
    , m_target(target)
    , m_name(QFile::encodeName(QFileInfo(target).fileName()))
{ }

EVyrSafeWrite::~EVyrSafeWrite()
{
    discard();
}

EVyrSafeWrite::EVyrSafeWrite(EVyrSafeWrite &&other) noexcept
    : m_root(std::move(other.m_root))
    , m_target(std::move(other.m_target))
    , m_name(std::move(other.m_name))
    , m_folder(std::move(other.m_folder))
    , m_temporary(std::move(other.m_temporary))
{
    other.m_temporary.clear();
}

bool EVyrSafeWrite::open(QString *error)
{
    if (m_folder.isOpen())
        return true;
    const QString folder = QFileInfo(m_target).absolutePath();
    if (!m_folder.open(m_root.isEmpty() ? folder : m_root, folder, error))
        return false;
    removeLeftovers();
    return true;
}

bool EVyrSafeWrite::prepare(const QByteArray &bytes, QString *error)
{
    discard();
    if (!open(error))
        return false;
    const int folder = m_folder.fd();
    const auto fail = [&](const QString &what, int code) {
        *error = m_target + QLatin1String(": ") + what + QLatin1String(": ") + reason(code);
        discard();
        return false;
    };
    // The new file is the old one's in all but its bytes: owner and group (where this user may
    // give them), mode and extended attributes. (The old one is opened without following a
    // link and judged on its descriptor.) A file of its own gets its folder's mode bits but
    // for execution, whatever the umask: readable by whoever may read the folder, and
    // writable by its owner alone, even in a folder that others may write to.
    struct stat old;
    int from = ::openat(folder, m_name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (from >= 0 && (::fstat(from, &old) != 0 || !S_ISREG(old.st_mode))) {
        ::close(from);
        from = -1;
    }
    const int fd =
        makeTemporary(folder, '.' + m_name + QFile::encodeName(temporaryMark()), &m_temporary);
    if (fd < 0) {
        const int code = errno;
        m_temporary.clear();
        if (from >= 0)
            ::close(from);
        return fail(QStringLiteral("cannot make the new file beside it"), code);
    }
    struct stat parent;
    if (from < 0 && (::fstat(folder, &parent) != 0 || ::fchmod(fd, parent.st_mode & 0644) != 0)) {
        const int code = errno;
        ::close(fd);
        return fail(QStringLiteral("cannot set the new file's mode"), code);
    }
    int code = 0;
    if (from >= 0) {
        const QString what = copyMetadata(from, old, fd, &code);
        if (!what.isEmpty()) {
            ::close(fd);
            return fail(what, code);
        }
    }
    const QString what = writeNew(fd, bytes, &code);
    return what.isEmpty() || fail(what, code);
}

bool EVyrSafeWrite::commit(QString *error, bool syncFolder)
{
    if (m_temporary.isEmpty()) {
        *error = m_target + QLatin1String(": nothing prepared to write");
        return false;
    }
    int code = 0;
    if (EVyrTestHook::failsAt("rename"))
        code = EIO;
    else if (::renameat(m_folder.fd(), m_temporary.constData(), m_folder.fd(), m_name.constData())
             != 0)
        code = errno;
    if (code) {
        *error =
            m_target + QLatin1String(": cannot put the new file in its place: ") + reason(code);
        discard();
        return false;
    }
    m_temporary.clear();
    // The rename itself lasts only once the folder is on disk.
    if (syncFolder)
        syncToDisk(m_folder.fd());
    return true;
}

bool EVyrSafeWrite::remove(QString *error)
{
    if (!open(error))
        return false;
    if (::unlinkat(m_folder.fd(), m_name.constData(), 0) != 0 && errno != ENOENT) {
        *error = m_target + QLatin1String(": cannot remove it: ") + reason(errno);
        return false;
    }
    return true;
}

bool EVyrSafeWrite::read(QByteArray *bytes)
{
    QString ignored;
    return open(&ignored) && m_folder.read(m_name, bytes);
}

bool EVyrSafeWrite::syncToDisk(int fd)
{
#ifdef F_FULLFSYNC
    // On Apple systems fsync() only hands the data to the drive, whose cache may lose it on a
    // power cut; F_FULLFSYNC asks the drive to flush it. Volumes that cannot (some network and
    // FAT volumes) refuse it, and get the plain fsync().
    if (::fcntl(fd, F_FULLFSYNC) == 0)
        return true;
    if (errno != ENOTSUP && errno != EINVAL && errno != ENOTTY)
        return false;
#endif
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void EVyrSafeWrite::discard()
{
    if (!m_temporary.isEmpty() && m_folder.isOpen())
        ::unlinkat(m_folder.fd(), m_temporary.constData(), 0);
    m_temporary.clear();
}

void EVyrSafeWrite::removeLeftovers()
{
    // Listed through a descriptor of its own (closedir closes it), removed through the folder's.
    const int listing = ::dup(m_folder.fd());
    DIR *entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    const QByteArray prefix = '.' + m_name + QFile::encodeName(temporaryMark());
    while (const struct dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name.size() == prefix.size() + 6 && name.startsWith(prefix))
            ::unlinkat(m_folder.fd(), name.constData(), 0);
    }
    ::closedir(entries);
}
