#include "evyrbundlecopy.h"

#include "evyrbundlecopy_p.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool copyTree(const QByteArray &from, const QByteArray &to, bool *cloned, QString *error)
{
    struct stat info;
    if (::lstat(from.constData(), &info) != 0) {
        *error = QFile::decodeName(from) + QLatin1String(": ")
            + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (length < 0 || ::symlink(target.left(int(length)).constData(), to.constData()) != 0) {
            *error = QFile::decodeName(to) + QLatin1String(": cannot copy the link");
            return false;
        }
        return true;
    }
    if (S_ISDIR(info.st_mode)) {
        if (::mkdir(to.constData(), info.st_mode & 07777) != 0) {
            *error = QFile::decodeName(to) + QLatin1String(": ")
                + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        const QStringList names =
            QDir(QFile::decodeName(from))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            const QByteArray part = '/' + QFile::encodeName(name);
            if (!copyTree(from + part, to + part, cloned, error))
                return false;
        }
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = QFile::decodeName(from) + QLatin1String(": not an ordinary file, folder or link");
        return false;
    }
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    const int out = in < 0
        ? -1
        : ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    bool ok = in >= 0 && out >= 0;
    if (ok) {
        switch (EVyrBundleCopyBackend::copyFile(in, out, info.st_size)) {
        case EVyrBundleCopyBackend::Cloned:
            ::close(in);
            return ::close(out) == 0;
        case EVyrBundleCopyBackend::Copied:
            *cloned = false;
            ::close(in);
            return ::close(out) == 0;
        case EVyrBundleCopyBackend::NotCopied:
            break;
        case EVyrBundleCopyBackend::Failed:
            ok = false;
            break;
        }
    }
    *cloned = false;
    static thread_local QByteArray buffer(1024 * 1024, '\0');
    while (ok) {
        const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer.constData() + done, size_t(got - done));
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    if (!ok)
        *error = QFile::decodeName(to) + QLatin1String(": cannot copy the file");
    return ok;
}

} // namespace

bool EVyrBundleCopy::copy(const QString &from, const QString &to, bool *cloned, QString *error)
{
    const QByteArray source = QFile::encodeName(QDir::cleanPath(from));
    const QByteArray target = QFile::encodeName(QDir::cleanPath(to));
    if (EVyrBundleCopyBackend::cloneTree(source, target)) {
        *cloned = true;
        return true;
    }
    *cloned = true; // until a file is copied instead
    return copyTree(source, target, cloned, error);
}
