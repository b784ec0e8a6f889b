// macOS: copyfile carries every extended attribute (resource forks, quarantine, Finder info)
// and the access control list.
#include "evyrfilemetadata_p.h"

#include <copyfile.h>

bool EVyrFileMetadata::copyAttributes(int from, int to)
{
    return ::fcopyfile(from, to, nullptr, COPYFILE_XATTR | COPYFILE_ACL) == 0;
}

bool EVyrFileMetadata::copyAttributes(const QByteArray &from, const QByteArray &to)
{
    return ::copyfile(from.constData(), to.constData(), nullptr,
                      COPYFILE_XATTR | COPYFILE_ACL | COPYFILE_NOFOLLOW)
        == 0;
}
