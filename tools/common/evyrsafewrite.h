/*
    Replaces one file whole or not at all. The new bytes go to a temporary file beside the
    target (same folder, so the rename cannot cross a file system), are synced and read back
    against what was meant, and get the old file's owner, group, mode and extended attributes
    where the user may set them (a file that is new gets its folder's mode bits but for
    execution, whatever the umask); only commit() renames it over the target. Until then the
    target is untouched, and the temporary file goes when the object does.

    Every step works on the target's folder as it was opened once (EVyrOpenFolder: from the
    root given, one folder at a time, no link followed), by the *at calls on its descriptor:
    a folder swapped for a link meanwhile changes nothing of where the file goes.

    Every failure says the system's reason.
*/
#ifndef EVYRSAFEWRITE_H
#define EVYRSAFEWRITE_H

#include "evyropenfolder.h"

#include <QByteArray>
#include <QString>

class EVyrSafeWrite
{
public:
    /// target's folder is opened as it is named.
    explicit EVyrSafeWrite(const QString &target);
    /// target's folder is opened from root (a folder above it) without following a link.
    EVyrSafeWrite(const QString &root, const QString &target);
    ~EVyrSafeWrite();
    EVyrSafeWrite(EVyrSafeWrite &&other) noexcept;
    EVyrSafeWrite &operator=(EVyrSafeWrite &&) = delete;
    EVyrSafeWrite(const EVyrSafeWrite &) = delete;
    EVyrSafeWrite &operator=(const EVyrSafeWrite &) = delete;

    /// Writes bytes to the temporary file, syncs and checks it. False, with the reason (the
    /// target named), when any step fails; nothing is left behind then.
    bool prepare(const QByteArray &bytes, QString *error);
    /// Renames the prepared file over the target and, with syncFolder, syncs the folder so that
    /// the rename lasts (a copy that is itself renamed into place later may leave that out).
    bool commit(QString *error, bool syncFolder = true);
    /// Removes the temporary file, if any.
    void discard();
    /// Opens the target's folder (done by the first call of any step) and removes what an
    /// interrupted run left beside the target. False, with the reason.
    bool open(QString *error);
    /// Removes the target itself from its folder. False, with the system's reason.
    bool remove(QString *error);
    /// Reads the target back from its folder, without following a link. False when it is no
    /// ordinary file there.
    bool read(QByteArray *bytes);

    QString target() const { return m_target; }

    /// The name pattern of the temporary files ("." + name + this + six characters), by which
    /// a later run recognises what an interrupted one left.
    static QString temporaryMark() { return QStringLiteral(".evyr-stamp-"); }
    /// Syncs the open file or folder fd to stable storage: fcntl(F_FULLFSYNC) on Apple systems
    /// (where fsync() leaves the data in the drive's cache), fsync() elsewhere and on volumes
    /// that refuse it. False, with errno set, when it fails.
    static bool syncToDisk(int fd);

private:
    void removeLeftovers();

    QString m_root; ///< where the folder is opened from; empty: the folder itself
    QString m_target;
    QByteArray m_name; ///< the target's name in its folder, encoded
    EVyrOpenFolder m_folder;
    QByteArray m_temporary; ///< the temporary file's name in the folder, empty when none
};

#endif // EVYRSAFEWRITE_H
