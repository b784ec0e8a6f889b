/*
    Copies a bundle tree for a partner build: a copy-on-write clone where the file system
    makes one (APFS clonefile, Linux FICLONE), an in-kernel or plain copy otherwise. Links stay
    links; anything but ordinary files, folders and links is refused.
*/
#ifndef EVYRBUNDLECOPY_H
#define EVYRBUNDLECOPY_H

#include <QString>

class EVyrBundleCopy
{
public:
    /// Copies the tree at from to to (which must not exist). Says in *cloned whether every
    /// file is a clone. False, with the reason, when something cannot be copied.
    static bool copy(const QString &from, const QString &to, bool *cloned, QString *error);
};

#endif // EVYRBUNDLECOPY_H
