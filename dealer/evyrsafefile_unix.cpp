// Opening without trust on POSIX systems (macOS, Linux): open(2) without blocking, then the
// descriptor judged with fstat(2).
#include "evyrsafefile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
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

// The change time of a file (the time of its last write or change of its status, which no
// call can set back), to the nanosecond where the file system keeps it.
const struct timespec &changeTimeOf(const struct stat &info)
{
#if defined(__APPLE__)
    return info.st_ctimespec;
#else
    return info.st_ctim;
#endif
}

qint64 nanosecondsOf(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + qint64(time.tv_nsec);
}

// Whether a file is as it was: the same size, modification and change times (to the
// nanosecond where the file system keeps them).
bool unchanged(const struct stat &before, const struct stat &after)
{
#if defined(__APPLE__)
    const struct timespec &modifiedBefore = before.st_mtimespec;
    const struct timespec &modifiedAfter = after.st_mtimespec;
#else
    const struct timespec &modifiedBefore = before.st_mtim;
    const struct timespec &modifiedAfter = after.st_mtim;
#endif
    return before.st_size == after.st_size && modifiedBefore.tv_sec == modifiedAfter.tv_sec
        && modifiedBefore.tv_nsec == modifiedAfter.tv_nsec
        && nanosecondsOf(changeTimeOf(before)) == nanosecondsOf(changeTimeOf(after));
}

// The time now, by the clock files are stamped with. Where there is a coarse clock (which
// lags the precise one by up to a tick and costs no system call) it is taken: an earlier now
// only takes more changes as recent.
qint64 nowForStamps()
{
    struct timespec now;
#if defined(CLOCK_REALTIME_COARSE)
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
    ::clock_gettime(CLOCK_REALTIME, &now);
#endif
    return nanosecondsOf(now);
}

// A write stamps the file's change time once, when it starts, and then copies its bytes: a
// read beside it can take bytes of no version of the file while every time and the size stay
// as they were (a file rewritten in place at the same size). So a file changed this close
// before the read (or after it) is read again and compared; a file at rest costs nothing more.
constexpr qint64 settleNanoseconds = qint64(EVyrSafeFile::recentChangeMilliseconds) * 1000000;

// Two reads beside one write that stalls half-way (its thread preempted) agree on bytes of no
// version. Where a write holds the file's lock while it copies and seeking data takes the same
// lock (ext4, Btrfs and tmpfs on Linux), the seek waits until a write under way is done, so
// two reads with it between them agree only on one version. Elsewhere it changes nothing (the
// reads use no file offset).
void waitForWrites(int fd)
{
#if defined(SEEK_DATA)
    ::lseek(fd, 0, SEEK_DATA);
#else
    Q_UNUSED(fd);
#endif
}

// The room the first read of a file has where the buffer has less: more than any agent file
// holds, so that one read returns short at the end.
constexpr qint64 firstRoom = 16 * 1024;

// Reads the whole of fd from its start into bytes (resized to what it holds), then takes its
// status into info. Positional reads refuse what is not a file (a FIFO, a terminal: ESPIPE or
// ENXIO), so nothing is taken from a stream before the descriptor is judged; what else a read
// gives (a device, a directory's error) is thrown away once fstat says what it is. A read into
// room larger than the file returns short at its end; fstat then gives the size that short
// read is held against. Returns whether the bytes read are as many as the size fstat gave.
bool readWhole(int fd, QByteArray *bytes, struct stat *info, EVyrSafeFile::Outcome *outcome)
{
    qint64 room = qMax(qint64(bytes->capacity()), firstRoom);
    bytes->resize(int(room));
    qint64 total = 0;
    ssize_t got = 0;
    bool judged = false;
    for (;;) {
        got = ::pread(fd, bytes->data() + total, size_t(room - total), off_t(total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got > 0)
            total += got;
        const bool filled = total == room;
        if (!filled || !judged) {
            if (::fstat(fd, info) != 0) {
                outcome->status = EVyrSafeFile::Unreadable;
                return false;
            }
            outcome->kind = kindOf(info->st_mode);
            if (outcome->kind != EVyrSafeFile::RegularFile) {
                outcome->status = EVyrSafeFile::NotRegular;
                return false;
            }
            outcome->size = qint64(info->st_size);
            if (outcome->size > EVyrSafeFile::maxSize) {
                outcome->status = EVyrSafeFile::TooLarge;
                return false;
            }
            judged = true;
        }
        if (filled) {
            // The file may hold more: room for all of it that fstat saw, and a byte more.
            if (room > EVyrSafeFile::maxSize) {
                outcome->status = EVyrSafeFile::TooLarge;
                return false;
            }
            room = qMin(EVyrSafeFile::maxSize + 1, qMax(2 * room, outcome->size + 1));
            bytes->resize(int(room));
            judged = false;
            continue;
        }
        // A read that fell short of a larger file is read on (a network file system may hand
        // out less than asked); one that gave nothing, or an error, ends the data.
        if (got <= 0 || total >= outcome->size)
            break;
    }
    outcome->status = EVyrSafeFile::Opened;
    bytes->resize(int(total));
    return total == outcome->size;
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
    // An open, one read, one fstat and a close for a file at rest.
    const qint64 start = nowForStamps();
    Outcome outcome;
    int fd;
    do {
        fd = ::open(encodedPath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        explainError(errno, encodedPath, &outcome);
        bytes->clear();
        return outcome;
    }
    struct stat info;
    bool whole = readWhole(fd, bytes, &info, &outcome);
    if (outcome.ok()
        && (!whole || nanosecondsOf(changeTimeOf(info)) >= start - settleNanoseconds)) {
        // Changed of late, or while it was read: read again until two reads in a row give the
        // same bytes and the same status, each read whole.
        QByteArray again;
        bool same = false;
        for (int attempt = 0; attempt < readAttempts && outcome.ok() && !same; ++attempt) {
            waitForWrites(fd);
            struct stat infoAgain;
            const bool wholeAgain = readWhole(fd, &again, &infoAgain, &outcome);
            same = whole && wholeAgain && unchanged(info, infoAgain) && again == *bytes;
            bytes->swap(again);
            info = infoAgain;
            whole = wholeAgain;
        }
        if (outcome.ok() && !same)
            outcome.status = Changing;
    }
    ::close(fd);
    if (!outcome.ok())
        bytes->resize(0);
    // The buffer is reused from file to file; one far larger file must not pin its memory.
    if (bytes->capacity() > 4 * bytes->size() && bytes->capacity() > 1024 * 1024)
        bytes->squeeze();
    return outcome;
}
