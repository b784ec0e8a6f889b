// Linux: the attributes the copying user can read and set (user., trusted. as root,
// security. where the policy allows); the others are left as the new file has them.
#include "evyrfilemetadata_p.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <sys/xattr.h>

namespace {

// Both copyAttributes() overloads share this loop: list, get and set wrap either the descriptor or
// the path calls, and report failure by a negative or nonzero result with the cause in errno.
template<typename List, typename Get, typename Set>
bool copyAll(List list, Get get, Set set)
{
    QByteArray names(1024, '\0');
    ssize_t length;
    // ERANGE means the names do not fit, so the buffer grows from 1024 to 4096 to 16384 bytes
    // until they do; any other error ends the loop.
    while ((length = list(names.data(), size_t(names.size()))) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    // A file system without extended attributes has none to carry over, which counts as success.
    if (length < 0)
        return errno == ENOTSUP;
    bool ok = true;
    QByteArray value;
    // The names lie one after another, each ended by a NUL: "user.a" and "user.b" take 14 bytes,
    // and each step moves on by 7.
    for (const char *name = names.constData(); name < names.constData() + length;
         name += qstrlen(name) + 1) {
        ssize_t size = get(name, nullptr, 0);
        // An attribute that cannot be read is passed over and does not turn the result false.
        if (size < 0)
            continue;
        value.resize(int(size));
        size = get(name, value.data(), size_t(value.size()));
        if (size < 0)
            continue;
        // Attributes of a namespace the user may not write (trusted. when not root) stay out.
        if (set(name, value.constData(), size_t(size)) != 0 && errno != EPERM && errno != ENOTSUP)
            ok = false;
    }
    return ok;
}

} // namespace

bool EVyrFileMetadata::copyAttributes(int from, int to)
{
    return copyAll([from](char *list, size_t size) { return ::flistxattr(from, list, size); },
                   [from](const char *name, void *value, size_t size) {
                       return ::fgetxattr(from, name, value, size);
                   },
                   [to](const char *name, const void *value, size_t size) {
                       return ::fsetxattr(to, name, value, size, 0);
                   });
}

bool EVyrFileMetadata::copyAttributes(const QByteArray &from, const QByteArray &to)
{
    return copyAll(
        [&from](char *list, size_t size) { return ::llistxattr(from.constData(), list, size); },
        [&from](const char *name, void *value, size_t size) {
            return ::lgetxattr(from.constData(), name, value, size);
        },
        [&to](const char *name, const void *value, size_t size) {
            return ::lsetxattr(to.constData(), name, value, size, 0);
        });
}

bool EVyrFileMetadata::keepTimes(int to, const struct stat &info)
{
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    return ::futimens(to, times) == 0;
}

bool EVyrFileMetadata::keepTimes(const QByteArray &to, const struct stat &info)
{
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    // AT_SYMLINK_NOFOLLOW puts the times on a link itself, not on what it points to.
    return ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
