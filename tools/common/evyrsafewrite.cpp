#include "evyrsafewrite.h"

#include "evyrfilemetadata_p.h"
#include "evyrtesthook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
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

mode_t creationMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

EVyrSafeWrite::EVyrSafeWrite(const QString &target)
    : m_target(target)
{ }

EVyrSafeWrite::~EVyrSafeWrite()
{
    discard();
}

EVyrSafeWrite::EVyrSafeWrite(EVyrSafeWrite &&other) noexcept
    : m_target(std::move(other.m_target))
    , m_temporary(std::move(other.m_temporary))
{
    other.m_temporary.clear();
}

bool EVyrSafeWrite::prepare(const QByteArray &bytes, QString *error)
{
    discard();
    const QFileInfo info(m_target);
    QByteArray name = QFile::encodeName(info.absolutePath() + QLatin1String("/.") + info.fileName()
                                        + temporaryMark() + QLatin1String("XXXXXX"));
    const auto fail = [&](const QString &what, int code) {
        *error = m_target + QLatin1String(": ") + what + QLatin1String(": ") + reason(code);
        discard();
        return false;
    };
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return fail(QStringLiteral("cannot make the new file beside it"), errno);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    m_temporary = name;

    // The new file is the old one's in all but its bytes: owner and group (where this user may
    // give them), mode and extended attributes.
    const QByteArray target = QFile::encodeName(m_target);
    struct stat old;
    if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) {
            ::close(fd);
            return fail(QStringLiteral("cannot give the new file the old one's owner"), errno);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            const int code = errno;
            ::close(fd);
            return fail(QStringLiteral("cannot give the new file the old one's mode"), code);
        }
        const int from = ::open(target.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const bool attributes = from >= 0 && EVyrFileMetadata::copyAttributes(from, fd);
        const int code = errno;
        if (from >= 0)
            ::close(from);
        if (!attributes) {
            ::close(fd);
            return fail(QStringLiteral("cannot give the new file the old one's extended "
                                       "attributes"),
                        code);
        }
    } else if (::fchmod(fd, creationMode()) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(QStringLiteral("cannot set the new file's mode"), code);
    }

    int code = 0;
    if (EVyrTestHook::failsAt("write"))
        code = EIO;
    else if (!writeAll(fd, bytes))
        code = errno;
    if (code) {
        ::close(fd);
        return fail(QStringLiteral("cannot write the new file beside it"), code);
    }
    if (EVyrTestHook::failsAt("sync"))
        code = EIO;
    else if (!syncToDisk(fd))
        code = errno;
    if (code) {
        ::close(fd);
        return fail(QStringLiteral("cannot sync the new file to disk"), code);
    }
    if (!holds(fd, bytes)) {
        ::close(fd);
        return fail(QStringLiteral("the new file does not read back as written"), EIO);
    }
    if (::close(fd) != 0)
        return fail(QStringLiteral("cannot close the new file"), errno);
    return true;
}

bool EVyrSafeWrite::commit(QString *error, bool syncFolder)
{
    if (m_temporary.isEmpty()) {
        *error = m_target + QLatin1String(": nothing prepared to write");
        return false;
    }
    const QByteArray target = QFile::encodeName(m_target);
    int code = 0;
    if (EVyrTestHook::failsAt("rename"))
        code = EIO;
    else if (::rename(m_temporary.constData(), target.constData()) != 0)
        code = errno;
    if (code) {
        *error =
            m_target + QLatin1String(": cannot put the new file in its place: ") + reason(code);
        discard();
        return false;
    }
    m_temporary.clear();
    if (!syncFolder)
        return true;
    // The rename itself lasts only once the folder is on disk.
    const int folder = ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        syncToDisk(folder);
        ::close(folder);
    }
    return true;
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
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

void EVyrSafeWrite::removeLeftovers(const QString &target)
{
    const QFileInfo info(target);
    const QString prefix = QLatin1Char('.') + info.fileName() + temporaryMark();
    const QStringList names = QDir(info.absolutePath())
                                  .entryList({prefix + QLatin1String("??????")},
                                             QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        QFile::remove(info.absolutePath() + QLatin1Char('/') + name);
}
