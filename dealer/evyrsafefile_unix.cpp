// Opening without trust on POSIX systems (macOS, Linux): open(2) without blocking, then the
// descriptor judged with fstat(2).
#include "evyrsafefile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
EVyrSafeFile::Outcome openDescriptor(const QByteArray &name, int *descriptor,
                                     struct stat *opened = nullptr)
{
    EVyrSafeFile::Outcome outcome;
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
    if (opened)
        *opened = info;
    return outcome;
}

// Whether a file is as it was: the same size, modification and change times (to the
// nanosecond where the file system keeps them). Any write changes them.
bool unchanged(const struct stat &before, const struct stat &after)
{
#if defined(__APPLE__)
    const struct timespec &modifiedBefore = before.st_mtimespec;
    const struct timespec &modifiedAfter = after.st_mtimespec;
    const struct timespec &changedBefore = before.st_ctimespec;
    const struct timespec &changedAfter = after.st_ctimespec;
#else
    const struct timespec &modifiedBefore = before.st_mtim;
    const struct timespec &modifiedAfter = after.st_mtim;
    const struct timespec &changedBefore = before.st_ctim;
    const struct timespec &changedAfter = after.st_ctim;
#endif
    return before.st_size == after.st_size && modifiedBefore.tv_sec == modifiedAfter.tv_sec
        && modifiedBefore.tv_nsec == modifiedAfter.tv_nsec
        && changedBefore.tv_sec == changedAfter.tv_sec
        && changedBefore.tv_nsec == changedAfter.tv_nsec;
}

} // namespace

EVyrSafeFile::Outcome EVyrSafeFile::probe(const QString &path)
{
    return probe(QFile::encodeName(path));
}

EVyrSafeFile::Outcome EVyrSafeFile::probe(const QByteArray &encodedPath)
{
    int fd = -1;
    const Outcome outcome = openDescriptor(encodedPath, &fd);
    if (fd >= 0)
        ::close(fd);
    return outcome;
}

EVyrSafeFile::Outcome EVyrSafeFile::open(const QString &path, QFile *file, QIODevice::OpenMode mode)
{
    Outcome outcome;
    int fd = -1;
    outcome = openDescriptor(QFile::encodeName(path), &fd);
    if (!outcome.ok())
        return outcome;
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        outcome.status = Unreadable;
        return outcome;
    }
    outcome.status = Opened;
    return outcome;
}

EVyrSafeFile::Outcome EVyrSafeFile::readInto(const QByteArray &encodedPath, QByteArray *bytes)
{
    Outcome outcome;
    for (int attempt = 0; attempt < readAttempts; ++attempt) {
        int fd = -1;
        struct stat before;
        outcome = openDescriptor(encodedPath, &fd, &before);
        if (!outcome.ok())
            break;
        // One read of the size fstat gave, with room for a byte more: a read that fills the
        // room means the file grew, and one that falls short is read on (a network file
        // system may hand out less than asked). A read error ends the data, as it ends a
        // stream's.
        qint64 room = outcome.size + 1;
        bytes->resize(int(room));
        qint64 total = 0;
        for (;;) {
            if (total == room) {
                if (room > maxSize) {
                    outcome.status = TooLarge;
                    break;
                }
                room = qMin(maxSize + 1, 2 * room);
                bytes->resize(int(room));
            }
            const ssize_t got = ::read(fd, bytes->data() + total, size_t(room - total));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            total += got;
            if (total == outcome.size)
                break;
        }
        // A file written while it was read (shrunk in place, rewritten) can hand out bytes of
        // no version of it: read again while it changes.
        struct stat after;
        const bool same = outcome.ok() && ::fstat(fd, &after) == 0 && unchanged(before, after)
            && total == qint64(after.st_size);
        ::close(fd);
        if (!outcome.ok() || same)
            break;
        outcome.status = Changing;
    }
    bytes->resize(outcome.ok() ? int(outcome.size) : 0);
    // The buffer is reused from file to file; one far larger file must not pin its memory.
    if (bytes->capacity() > 4 * bytes->size() && bytes->capacity() > 1024 * 1024)
        bytes->squeeze();
    return outcome;
}
