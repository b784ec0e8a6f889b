// macOS: APFS clones a whole tree in one call; elsewhere (HFS+, a network volume) the files
// are copied one by one.
#include "evyrbundlecopy_p.h"

#include <sys/clonefile.h>

bool EVyrBundleCopyBackend::cloneTree(const QByteArray &from, const QByteArray &to)
{
    return ::clonefile(from.constData(), to.constData(), CLONE_NOFOLLOW) == 0;
}

EVyrBundleCopyBackend::FileCopy EVyrBundleCopyBackend::copyFile(int, int, qint64)
{
    return NotCopied;
}
