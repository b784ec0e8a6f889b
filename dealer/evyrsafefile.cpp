#include "evyrsafefile.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
EVyrSafeFile::Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return EVyrSafeFile::RegularFile;
    if (S_ISDIR(mode))
        return EVyrSafeFile::Directory;
    if (S_ISFIFO(mode))
        return EVyrSafeFile::Fifo;
    if (S_ISSOCK(mode))
        return EVyrSafeFile::Socket;
    if (S_ISCHR(mode))
        return EVyrSafeFile::CharacterDevice;
    if (S_ISBLK(mode))
        return EVyrSafeFile::BlockDevice;
    return EVyrSafeFile::OtherKind;
}

// Why a path that does not resolve to anything cannot be opened.
EVyrSafeFile::Status statusOfError(int error, const QByteArray &name)
{
    switch (error) {
    case ENOENT: {
        struct stat link;
        if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return EVyrSafeFile::DanglingLink;
        return EVyrSafeFile::Missing;
    }
    case ENOTDIR:
        return EVyrSafeFile::Missing;
    case ELOOP:
        return EVyrSafeFile::LinkLoop;
    default:
        return EVyrSafeFile::Unreadable;
    }
}
#endif

} // namespace

EVyrSafeFile::Outcome EVyrSafeFile::open(const QString &path, QFile *file, QIODevice::OpenMode mode)
{
    Outcome outcome;
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    // A first look, so that a device or a pipe is never opened at all.
    struct stat info;
    if (::stat(name.constData(), &info) != 0) {
        outcome.status = statusOfError(errno, name);
        return outcome;
    }
    outcome.kind = kindOf(info.st_mode);
    if (outcome.kind != RegularFile) {
        outcome.status = NotRegular;
        return outcome;
    }
    // The path may have changed since: open without blocking (a FIFO would otherwise wait
    // for a writer) and judge what was opened.
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        outcome.status = statusOfError(errno, name);
        return outcome;
    }
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        outcome.status = Unreadable;
        return outcome;
    }
    outcome.kind = kindOf(info.st_mode);
    outcome.size = outcome.kind == RegularFile ? qint64(info.st_size) : -1;
    if (outcome.kind != RegularFile || outcome.size > maxSize) {
        ::close(fd);
        outcome.status = outcome.kind != RegularFile ? NotRegular : TooLarge;
        return outcome;
    }
    // An ordinary file: reads need no O_NONBLOCK, and none of its effects are wanted.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        outcome.status = Unreadable;
        return outcome;
    }
#else
    const QFileInfo info(path);
    if (!info.exists()) {
        outcome.status = info.isSymLink() ? DanglingLink : Missing;
        return outcome;
    }
    outcome.kind = info.isFile() ? RegularFile : info.isDir() ? Directory : OtherKind;
    if (outcome.kind != RegularFile) {
        outcome.status = NotRegular;
        return outcome;
    }
    outcome.size = info.size();
    if (outcome.size > maxSize) {
        outcome.status = TooLarge;
        return outcome;
    }
    file->setFileName(path);
    if (!file->open(mode)) {
        outcome.status = Unreadable;
        return outcome;
    }
#endif
    outcome.status = Opened;
    return outcome;
}

EVyrSafeFile::Outcome EVyrSafeFile::readText(const QString &path, QString *text)
{
    QFile file;
    Outcome outcome = open(path, &file);
    if (!outcome.ok())
        return outcome;
    QTextStream stream(&file);
    // No byte decodes to more than one UTF-16 unit, so a file that stayed within maxSize bytes
    // reads in at most maxSize units; more means it grew while it was read.
    *text = stream.read(maxSize);
    if (!stream.atEnd()) {
        text->clear();
        outcome.status = TooLarge;
    }
    return outcome;
}

QString EVyrSafeFile::describe(const Outcome &outcome)
{
    switch (outcome.status) {
    case Opened:
        return QStringLiteral("an ordinary file");
    case Missing:
        return QStringLiteral("no such file");
    case DanglingLink:
        return QStringLiteral("a symbolic link to nothing");
    case LinkLoop:
        return QStringLiteral("a loop of symbolic links");
    case TooLarge:
        return QStringLiteral("too large: %1 bytes, more than the %2 MiB the module reads")
            .arg(outcome.size)
            .arg(maxSize / (1024 * 1024));
    case Unreadable:
        return QStringLiteral("an ordinary file that cannot be opened for reading");
    case NotRegular:
        break;
    }
    switch (outcome.kind) {
    case Directory:
        return QStringLiteral("a directory, not a regular file");
    case Fifo:
        return QStringLiteral("a FIFO (named pipe), not a regular file");
    case Socket:
        return QStringLiteral("a socket, not a regular file");
    case CharacterDevice:
        return QStringLiteral("a character device, not a regular file");
    case BlockDevice:
        return QStringLiteral("a block device, not a regular file");
    default:
        return QStringLiteral("not a regular file");
    }
}
