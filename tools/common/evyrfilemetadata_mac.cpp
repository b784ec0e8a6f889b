// macOS: copyfile carries every extended attribute (resource forks, quarantine, Finder info)
// and the access control list.
#include "evyrfilemetadata_p.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <copyfile.h>

bool EVyrFileMetadata::copyAttributes(int from, int to)
{
    // Only attributes and the access control list are asked for, so the contents and mode of the
    // target stay as they are.
    return ::fcopyfile(from, to, nullptr, COPYFILE_XATTR | COPYFILE_ACL) == 0;
}

bool EVyrFileMetadata::copyAttributes(const QByteArray &from, const QByteArray &to)
{
    return ::copyfile(from.constData(), to.constData(), nullptr,
                      COPYFILE_XATTR | COPYFILE_ACL | COPYFILE_NOFOLLOW)
        == 0;
}

bool EVyrFileMetadata::keepTimes(int to, const struct stat &info)
{
    // futimens() takes the access time first, then the modification time.
    const struct timespec times[2] = {info.st_atimespec, info.st_mtimespec};
    return ::futimens(to, times) == 0;
}

bool EVyrFileMetadata::keepTimes(const QByteArray &to, const struct stat &info)
{
    const struct timespec times[2] = {info.st_atimespec, info.st_mtimespec};
    // AT_FDCWD resolves a relative path against the current directory; a link gets the times
    // itself.
    return ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
