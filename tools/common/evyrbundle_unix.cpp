// The folder identity test on POSIX systems: one device, one inode.
#include "evyrbundle.h"

#include <QFile>

#include <sys/stat.h>

bool EVyrBundle::sameFolder(const QString &a, const QString &b)
{
    struct stat first;
    struct stat second;
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}
