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

// Why a path cannot be opened: nothing there, a link to nothing or in a loop, or something
// that open() refuses outright (a socket) or that cannot be read.
void explainError(int error, const QByteArray &name, EVyrSafeFile::Outcome *outcome)
{
    struct stat info;
    switch (error) {
    case ENOENT:
        outcome->status = ::lstat(name.constData(), &info) == 0 && S_ISLNK(info.st_mode)
            ? EVyrSafeFile::DanglingLink
            : EVyrSafeFile::Missing;
        return;
    case ENOTDIR:
        outcome->status = EVyrSafeFile::Missing;
        return;
    case ELOOP:
        outcome->status = EVyrSafeFile::LinkLoop;
        return;
    default:
        if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            outcome->status = EVyrSafeFile::NotRegular;
            outcome->kind = kindOf(info.st_mode);
        } else {
            outcome->status = EVyrSafeFile::Unreadable;
        }
        return;
    }
}

// Opens path without blocking (a FIFO would otherwise wait for a writer) and judges what was
// opened, on the descriptor: whatever the path named when it was checked, this is what is read.
// O_NOCTTY: a terminal device never becomes the process's controlling terminal. O_NONBLOCK
// changes nothing for an ordinary file, so the descriptor is kept as it is.
EVyrSafeFile::Outcome openDescriptor(const QString &path, int *descriptor)
{
    EVyrSafeFile::Outcome outcome;
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        explainError(errno, name, &outcome);
        return outcome;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        outcome.status = EVyrSafeFile::Unreadable;
        return outcome;
    }
    outcome.kind = kindOf(info.st_mode);
    outcome.size = outcome.kind == EVyrSafeFile::RegularFile ? qint64(info.st_size) : -1;
    if (outcome.kind != EVyrSafeFile::RegularFile || outcome.size > EVyrSafeFile::maxSize) {
        ::close(fd);
        outcome.status = outcome.kind != EVyrSafeFile::RegularFile ? EVyrSafeFile::NotRegular
                                                                   : EVyrSafeFile::TooLarge;
        return outcome;
    }
    outcome.status = EVyrSafeFile::Opened;
    *descriptor = fd;
    return outcome;
}
#endif

} // namespace

EVyrSafeFile::Outcome EVyrSafeFile::probe(const QString &path)
{
#ifdef Q_OS_UNIX
    int fd = -1;
    const Outcome outcome = openDescriptor(path, &fd);
    if (fd >= 0)
        ::close(fd);
    return outcome;
#else
    QFile file;
    return open(path, &file);
#endif
}

EVyrSafeFile::Outcome EVyrSafeFile::open(const QString &path, QFile *file, QIODevice::OpenMode mode)
{
    Outcome outcome;
#ifdef Q_OS_UNIX
    int fd = -1;
    outcome = openDescriptor(path, &fd);
    if (!outcome.ok())
        return outcome;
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

EVyrSafeFile::Outcome EVyrSafeFile::readBytes(const QString &path, QByteArray *bytes)
{
    QFile file;
    Outcome outcome = open(path, &file, QIODevice::ReadOnly);
    if (!outcome.ok())
        return outcome;
    // In pieces: one read of maxSize bytes would allocate that much for every file.
    bytes->clear();
    bytes->reserve(int(outcome.size));
    while (bytes->size() <= maxSize) {
        const QByteArray piece = file.read(1024 * 1024);
        if (piece.isEmpty())
            break;
        *bytes += piece;
    }
    if (bytes->size() > maxSize) {
        bytes->clear();
        outcome.status = TooLarge;
    }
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
        // A file that passed the size check and then grew while it was read has no size to
        // give.
        if (outcome.size <= maxSize)
            return QStringLiteral("too large: it grew past the %1 MiB the module reads while it "
                                  "was read")
                .arg(maxSize / (1024 * 1024));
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
