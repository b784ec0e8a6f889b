/*
    Copies a bundle tree for a partner build: a copy-on-write clone where the file system
    makes one (APFS clonefile, Linux FICLONE), an in-kernel or plain copy otherwise. Links stay
    links, and only those that lead to a place inside the tree are copied (any other would make
    the copy share what it leads to); anything but ordinary files, folders and links is
    refused. Files and folders get the original's mode bits whatever the umask.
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

    /// The first symbolic link of the tree at root that leads out of it, as a message that
    /// names it and says what to do; empty when there is none. A link leads out when it is
    /// absolute (a copy's would still lead to the original's place), or when its way, every
    /// link on it followed, climbs above root or takes more than 40 links.
    static QString linkLeadingOut(const QString &root);
};

#endif // EVYRBUNDLECOPY_H
