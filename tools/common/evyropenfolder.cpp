/*
 * Walks from a root folder down to a target one name at a time and keeps the last descriptor,
 * relative to which read() opens files. An open() that succeeded has to come before read(). The
 * object owns its descriptor: a move hands it over, and close(), the destructor and a new open()
 * give it up.
 */
#include "evyropenfolder.h"

#include "evyrsafefile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Repeats the call when a signal interrupts it. O_CLOEXEC keeps the descriptor out of programs
// started later.
int openAt(int at, const QByteArray &name, int flags)
{
    int fd;
    do {
        fd = ::openat(at, name.constData(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Why name in the folder at could not be opened as a folder without following a link.
QString refusal(int at, const QByteArray &name, const QString &path, int code)
{
    struct stat info;
    // The error code alone cannot tell: for a link opened with O_DIRECTORY and O_NOFOLLOW, Linux
    // reports ENOTDIR, as for a plain file. So the name itself is looked at, without following it.
    if (::fstatat(at, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t length =
            ::readlinkat(at, name.constData(), target.data(), size_t(target.size()));
        return path + QLatin1String(" is a symbolic link")
            + (length > 0 ? QLatin1String(" to ") + QFile::decodeName(target.left(int(length)))
                          : QString())
            + QLatin1String(": evyr-stamp writes only through the bundle's own folders, never "
                            "through a link; put the folder itself there");
    }
    if (code == ENOTDIR)
        return path + QLatin1String(": not a folder; put the folder itself there");
    return path + QLatin1String(": cannot open the folder: ") + reason(code);
}

} // namespace

EVyrOpenFolder::~EVyrOpenFolder()
{
    close();
}

EVyrOpenFolder::EVyrOpenFolder(EVyrOpenFolder &&other) noexcept
    : m_fd(other.m_fd)
    , m_path(std::move(other.m_path))
{
    // Otherwise both destructors would close the same descriptor number.
    other.m_fd = -1;
}

EVyrOpenFolder &EVyrOpenFolder::operator=(EVyrOpenFolder &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

void EVyrOpenFolder::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool EVyrOpenFolder::inside(const QString &child, const QString &folder)
{
    // The added slash keeps /b/app2 from counting as inside /b/app. The folder / needs its own
    // case, since adding a slash would give //.
    return child == folder || folder == QLatin1String("/")
        || child.startsWith(folder + QLatin1Char('/'));
}

bool EVyrOpenFolder::open(const QString &root, const QString &path, QString *error)
{
    close();
    // Cleaned before the comparison by name: /b/app/../x becomes /b/x, which is outside /b/app.
    const QString top = QDir::cleanPath(root);
    const QString folder = QDir::cleanPath(path);
    if (!inside(folder, top)) {
        *error = folder + QLatin1String(" is outside the bundle ") + top
            + QLatin1String(": evyr-stamp writes only inside the bundle; put the file or folder "
                            "itself there");
        return false;
    }
    int fd = openAt(AT_FDCWD, QFile::encodeName(top), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        *error = top + QLatin1String(": cannot open the folder: ") + reason(errno);
        return false;
    }
    QString at = top;
    // For /b/app and /b/app/c/d this gives c and d. When both paths are equal the list is empty
    // and the root's own descriptor is kept.
    const QStringList names = folder.mid(top.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        at += QLatin1Char('/') + name;
        const QByteArray encoded = QFile::encodeName(name);
        // Looked up in the folder already held open, so renaming or swapping a parent by path
        // meanwhile cannot redirect the walk.
        const int next = openAt(fd, encoded, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (next < 0) {
            *error = refusal(fd, encoded, at, errno);
            ::close(fd);
            return false;
        }
        ::close(fd);
        fd = next;
    }
    m_fd = fd;
    m_path = folder;
    return true;
}

bool EVyrOpenFolder::read(const QByteArray &name, QByteArray *bytes) const
{
    bytes->clear();
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a named pipe.
    const int fd = openAt(m_fd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info;
    // Checked on the open descriptor, so the type and size belong to the very file that is read
    // below.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
        && qint64(info.st_size) <= EVyrSafeFile::maxSize;
    if (ok) {
        bytes->resize(int(info.st_size));
        qint64 done = 0;
        while (done < bytes->size()) {
            const ssize_t got = ::read(fd, bytes->data() + done, size_t(bytes->size() - done));
            if (got < 0 && errno == EINTR)
                continue;
            // A file that shrank meanwhile ends early, and the length comparison below then fails
            // the read instead of returning a part.
            if (got <= 0)
                break;
            done += got;
        }
        ok = done == bytes->size();
    }
    ::close(fd);
    if (!ok)
        bytes->clear();
    return ok;
}
