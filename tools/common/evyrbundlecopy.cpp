/*
 * Copies a bundle and then makes sure that no symbolic link in the copy leads out of it. copy()
 * first asks the backend to clone the tree in one call; if that does not succeed, copyTree()
 * recreates it entry by entry and finishFile() completes each regular file. Either way
 * firstLinkOut() then walks the result, with staysInside() tracing each link. *cloned ends true
 * only if no file had to be copied. On failure, what was already made stays on disk, and the
 * caller has to deal with it.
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
// mode bits (after the owner, which may clear them; open() left them to the umask), extended
// attributes, times; then both closed.
bool finishFile(int in, int out, const struct stat &info, const QByteArray &to, QString *error)
{
    // Giving a file to another owner usually needs privileges, so a refusal is accepted and the
    // copy stays with the current user. The empty branch only uses up the result.
    if (::fchown(out, info.st_uid, info.st_gid) != 0) { }
    if (::fchmod(out, info.st_mode & 07777) != 0) {
        *error = QFile::decodeName(to) + QLatin1String(": cannot give it the original's mode: ")
            + QString::fromLocal8Bit(std::strerror(errno));
        ::close(in);
        ::close(out);
        return false;
    }
    // The result is held and not acted on at once, so that both descriptors get closed whatever it
    // is. This function owns them on each path; callers must not close them again.
    const bool attributes = EVyrFileMetadata::copyAttributes(in, out);
    EVyrFileMetadata::keepTimes(out, info);
    ::close(in);
    // Some file systems report a failed write only at close, so the copy counts as done only when
    // this succeeds.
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

// Follows target (a link's) from the folder at (names below root, none of them a link),
// every link on the way too, as the system would: false when it leaves root.
bool staysInside(const QByteArray &root, QByteArrayList *at, const QByteArray &target, int *links)
{
    if (target.startsWith('/'))
        return false;
    // at is changed in place and ends as the place reached. From Contents/MacOS, the target
    // ../Resources/x drops MacOS, then adds Resources and x.
    for (const QByteArray &name : target.split('/')) {
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            // Climbing above root fails at once, even if later names would lead back in: such a
            // path depends on the bundle's own name and place, which differ for a copy.
            if (at->isEmpty())
                return false;
            // Dropping the last name is the true parent only because links are resolved before
            // they could enter the list.
            at->removeLast();
            continue;
        }
        const QByteArray path = root + '/' + (*at + QByteArrayList {name}).join('/');
        struct stat info;
        // The link's own name is not added. The recursion moves at to where the link leads, and
        // the remaining names go on from there: in A, with L leading to ../B, the target L/x ends
        // at B/x.
        if (::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
            QByteArray next(4096, '\0');
            const ssize_t length = ::readlink(path.constData(), next.data(), size_t(next.size()));
            // The count is shared by the whole recursion, so links that lead to each other end
            // after 40 steps and are treated as leading out.
            if (length < 0 || ++*links > 40
                || !staysInside(root, at, next.left(int(length)), links))
                return false;
            continue;
        }
        at->append(name); // (a name that is not there is taken as it is written)
    }
    return true;
}

// The first link below folder (names below root) that leads out of root; empty for none.
QString firstLinkOut(const QByteArray &root, const QByteArrayList &folder)
{
    const QByteArray path = root + (folder.isEmpty() ? QByteArray() : '/' + folder.join('/'));
    const QStringList names =
        QDir(QFile::decodeName(path))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QByteArray entry = path + '/' + QFile::encodeName(name);
        struct stat info;
        // lstat() describes a link itself, so a link to a folder is not entered below and the walk
        // cannot go round in circles.
        if (::lstat(entry.constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            const QString inner =
                firstLinkOut(root, folder + QByteArrayList {QFile::encodeName(name)});
            if (!inner.isEmpty())
                return inner;
            continue;
        }
        if (!S_ISLNK(info.st_mode))
            continue;
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(entry.constData(), target.data(), size_t(target.size()));
        // readlink() writes no terminating zero and returns the length, so the buffer has to be
        // cut to it.
        target.truncate(length < 0 ? 0 : int(length));
        // A relative target starts from the folder that holds the link. The list is a fresh copy
        // for each link because staysInside() changes it.
        QByteArrayList at = folder;
        int links = 0;
        if (length >= 0 && staysInside(root, &at, target, &links))
            continue;
        return QFile::decodeName(entry) + QLatin1String(" is a symbolic link to ")
            + QFile::decodeName(target)
            + (target.startsWith('/')
                   ? QLatin1String(", an absolute path: each partner's copy would lead there "
                                   "too, out of the copy")
                   : QLatin1String(", which leads out of the bundle: each partner's copy would "
                                   "share what it leads to"))
            + QLatin1String("; make it a relative link to a place inside the bundle, or put what "
                            "it leads to there");
    }
    return QString();
}

bool copyTree(const QByteArray &from, const QByteArray &to, bool *cloned, QString *error)
{
    struct stat info;
    // lstat() again, so that a link is copied as a link and not as what it leads to.
    if (::lstat(from.constData(), &info) != 0) {
        *error = QFile::decodeName(from) + QLatin1String(": ")
            + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(from.constData(), target.data(), size_t(target.size()));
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
        // Open to this user while its entries are made; its own mode once they are.
        if (::mkdir(to.constData(), 0700) != 0) {
            *error = QFile::decodeName(to) + QLatin1String(": ")
                + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // Hidden brings in names that start with a dot, and System brings in broken links and
        // special files; without them, entries would be missing from the copy with no error.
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
        if (::chmod(to.constData(), info.st_mode & 07777) != 0) {
            *error = QFile::decodeName(to) + QLatin1String(": cannot give it the original's mode: ")
                + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        EVyrFileMetadata::keepTimes(to, info);
        return true;
    }
    // A pipe, socket or device stops the whole copy. Opening a pipe for reading could otherwise
    // wait forever for a writer.
    if (!S_ISREG(info.st_mode)) {
        *error = QFile::decodeName(from) + QLatin1String(": not an ordinary file, folder or link");
        return false;
    }
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    // O_EXCL refuses a name that already exists, as mkdir() does for folders, so nothing is
    // overwritten. If the source did not open, this open is skipped and errno still tells of the
    // first failure.
    const int out = in < 0
        ? -1
        : ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    bool ok = in >= 0 && out >= 0;
    if (ok) {
        // Cloned and Copied leave only the metadata to do. NotCopied goes on to the loop below
        // with ok still true, while Failed skips the loop and goes to the error message.
        switch (EVyrBundleCopyBackend::copyFile(in, out, info.st_size)) {
        case EVyrBundleCopyBackend::Cloned:
            return finishFile(in, out, info, to, error);
        case EVyrBundleCopyBackend::Copied:
            *cloned = false;
            return finishFile(in, out, info, to, error);
        case EVyrBundleCopyBackend::NotCopied:
            break;
        case EVyrBundleCopyBackend::Failed:
            ok = false;
            break;
        }
    }
    *cloned = false;
    // One buffer of a megabyte per thread, reused for each file, so a tree of many small files
    // does not allocate it again and again.
    static thread_local QByteArray buffer(1024 * 1024, '\0');
    while (ok) {
        const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
        if (got <= 0) {
            // Zero bytes is the end of the file; a negative result is an error.
            ok = got == 0;
            break;
        }
        // write() may take less than it was given: if 600 of 1000 bytes go out, the next round
        // offers the other 400 from offset 600.
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer.constData() + done, size_t(got - done));
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
    }
    if (ok)
        return finishFile(in, out, info, to, error);
    // Saved first, because the close() calls below may change errno.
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
    const QByteArray source = QFile::encodeName(QDir::cleanPath(from));
    const QByteArray target = QFile::encodeName(QDir::cleanPath(to));
    *cloned = true; // until a file is copied instead
    // copyTree() runs only when the clone returned false, and it clears *cloned at the first file
    // whose contents are not cloned.
    if (!EVyrBundleCopyBackend::cloneTree(source, target)
        && !copyTree(source, target, cloned, error))
        return false;
    // The copy's links as they are in the copy (a clone copies them in one call).
    const QString linkOut = linkLeadingOut(QFile::decodeName(target));
    if (linkOut.isEmpty())
        return true;
    *error = linkOut;
    return false;
}

QString EVyrBundleCopy::linkLeadingOut(const QString &root)
{
    // cleanPath() drops a trailing slash, so names can be joined to root with a slash of their
    // own. The empty list stands for root itself.
    return firstLinkOut(QFile::encodeName(QDir::cleanPath(root)), QByteArrayList());
}
