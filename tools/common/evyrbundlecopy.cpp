/*
 * Copies a tree by asking the backend to clone it whole and, if that fails, by walking it entry by
 * entry. On the walk copyTree remakes links, fills folders by recursion and hands ordinary files
 * to the backend's copyFile, with a read and write loop for those it declines; finishFile then
 * adds the metadata and closes both descriptors. The *cloned flag starts true and can only drop to
 * false during the walk. The first failure ends the walk with its reason in *error, and what was
 * copied before it stays in place.
 */
#include "evyrbundlecopy.h"

#include "evyrbundlecopy_p.h"
#include "evyrfilemetadata_p.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A copied file's metadata as the original's: owner and group where this user may set them,
// extended attributes, times; then both closed.
bool finishFile(int in, int out, const struct stat &info, const QByteArray &to, QString *error)
{
    // A refusal is accepted, since an ordinary user may not give files away; the copy then keeps
    // the owner it was created with.
    if (::fchown(out, info.st_uid, info.st_gid) != 0) { }
    const bool attributes = EVyrFileMetadata::copyAttributes(in, out);
    // Set after the last write, because writing moves the modification time.
    EVyrFileMetadata::keepTimes(out, info);
    ::close(in);
    // Closing can report a write error that was held back until then, so the copy counts as done
    // only if this succeeds. The file that was only read has nothing to lose.
    const bool closed = ::close(out) == 0;
    if (!attributes || !closed) {
        *error = QFile::decodeName(to)
            + (attributes ? QLatin1String(": cannot copy the file: ")
                       + QString::fromLocal8Bit(std::strerror(errno))
                          : QLatin1String(": cannot copy its extended attributes"));
        return false;
    }
    return true;
}

bool copyTree(const QByteArray &from, const QByteArray &to, bool *cloned, QString *error)
{
    struct stat info;
    // lstat does not follow a link, so a link is seen as one and its target is not copied in its
    // place.
    if (::lstat(from.constData(), &info) != 0) {
        *error = QFile::decodeName(from) + QLatin1String(": ")
            + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(from.constData(), target.data(), size_t(target.size()));
        // readlink gives a length and no final NUL; left() cuts the buffer there and supplies one.
        // The target text is kept as it is, so a relative link inside the tree leads to the copy's
        // own files.
        if (length < 0 || ::symlink(target.left(int(length)).constData(), to.constData()) != 0) {
            *error = QFile::decodeName(to) + QLatin1String(": cannot copy the link: ")
                + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // (Owner and times where this user may set them; a link has no mode of its own.)
        if (::lchown(to.constData(), info.st_uid, info.st_gid) != 0) { }
        EVyrFileMetadata::keepTimes(to, info);
        return true;
    }
    if (S_ISDIR(info.st_mode)) {
        // Fails if the folder exists, so a copy is never merged into an older tree.
        if (::mkdir(to.constData(), info.st_mode & 07777) != 0) {
            *error = QFile::decodeName(to) + QLatin1String(": ")
                + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // Without Hidden, dot files would be missing from the copy. Without System, dangling links
        // would be too, and pipes or devices would be skipped silently instead of refused below.
        const QStringList names =
            QDir(QFile::decodeName(from))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            const QByteArray part = '/' + QFile::encodeName(name);
            if (!copyTree(from + part, to + part, cloned, error))
                return false;
        }
        // A folder's own metadata, once its entries no longer change its times.
        if (::lchown(to.constData(), info.st_uid, info.st_gid) != 0) { }
        if (!EVyrFileMetadata::copyAttributes(from, to)) {
            *error = QFile::decodeName(to) + QLatin1String(": cannot copy its extended attributes");
            return false;
        }
        EVyrFileMetadata::keepTimes(to, info);
        return true;
    }
    // Tested before open, which could block on a pipe.
    if (!S_ISREG(info.st_mode)) {
        *error = QFile::decodeName(from) + QLatin1String(": not an ordinary file, folder or link");
        return false;
    }
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    // O_EXCL refuses to write over an existing file. If the source did not open, this open is not
    // tried, so errno still holds the first reason.
    const int out = in < 0
        ? -1
        : ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    bool ok = in >= 0 && out >= 0;
    if (ok) {
        switch (EVyrBundleCopyBackend::copyFile(in, out, info.st_size)) {
        case EVyrBundleCopyBackend::Cloned:
            return finishFile(in, out, info, to, error);
        case EVyrBundleCopyBackend::Copied:
            *cloned = false;
            return finishFile(in, out, info, to, error);
        // Falls to the loop below with ok still true, whereas Failed clears ok, skips the loop and
        // goes straight to the error exit.
        case EVyrBundleCopyBackend::NotCopied:
            break;
        case EVyrBundleCopyBackend::Failed:
            ok = false;
            break;
        }
    }
    *cloned = false;
    // Allocated once per thread, not once per file. Sharing it is possible because copyTree does
    // not call itself while the buffer is in use.
    static thread_local QByteArray buffer(1024 * 1024, '\0');
    while (ok) {
        const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // write may take less than it is given: if 600000 of 1048576 bytes go out, the next round
        // offers the remaining 448576.
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer.constData() + done, size_t(got - done));
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
    }
    if (ok)
        return finishFile(in, out, info, to, error);
    // Saved first, since the close calls may change errno.
    const int code = errno;
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    *error = QFile::decodeName(to) + QLatin1String(": cannot copy the file: ")
        + QString::fromLocal8Bit(std::strerror(code));
    return false;
}

} // namespace

bool EVyrBundleCopy::copy(const QString &from, const QString &to, bool *cloned, QString *error)
{
    // cleanPath drops a trailing slash, which would make lstat follow a link given as the source.
    const QByteArray source = QFile::encodeName(QDir::cleanPath(from));
    const QByteArray target = QFile::encodeName(QDir::cleanPath(to));
    // When this returns false the target must still be missing, or copyTree's mkdir fails.
    if (EVyrBundleCopyBackend::cloneTree(source, target)) {
        *cloned = true;
        return true;
    }
    *cloned = true; // until a file is copied instead
    return copyTree(source, target, cloned, error);
}
