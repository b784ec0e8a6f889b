// Linux: a clone per file where the file system makes one (FICLONE: btrfs, XFS), else an
// in-kernel copy, as cp makes it.
#include "evyrbundlecopy_p.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

bool EVyrBundleCopyBackend::cloneTree(const QByteArray &, const QByteArray &)
{
    return false;
}

EVyrBundleCopyBackend::FileCopy EVyrBundleCopyBackend::copyFile(int in, int out, qint64 size)
{
    if (::ioctl(out, FICLONE, in) == 0)
        return Cloned;
    off_t left = size;
    while (left > 0) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (copied <= 0)
            break;
        left -= copied;
    }
    if (left == 0)
        return Copied;
    // Not for these files: start again with plain reads and writes.
    return ::lseek(in, 0, SEEK_SET) == 0 && ::lseek(out, 0, SEEK_SET) == 0
            && ::ftruncate(out, 0) == 0
        ? NotCopied
        : Failed;
}
