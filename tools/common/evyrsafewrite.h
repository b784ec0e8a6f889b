/*
    Replaces one file whole or not at all. The new bytes go to a temporary file beside the
    target (same folder, so the rename cannot cross a file system), are synced and read back
    against what was meant, and get the old file's owner, group, mode and extended attributes
    where the user may set them; only commit() renames it over the target. Until then the
    target is untouched, and the temporary file goes when the object does.

    Every failure says the system's reason.
*/
#ifndef EVYRSAFEWRITE_H
#define EVYRSAFEWRITE_H

#include <QByteArray>
#include <QString>

class EVyrSafeWrite
{
public:
    explicit EVyrSafeWrite(const QString &target);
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

    QString target() const { return m_target; }

    /// The name pattern of the temporary files ("." + name + this + six characters), by which
    /// a later run recognises what an interrupted one left.
    static QString temporaryMark() { return QStringLiteral(".evyr-stamp-"); }
    /// Syncs the open file or folder fd to stable storage: fcntl(F_FULLFSYNC) on Apple systems
    /// (where fsync() leaves the data in the drive's cache), fsync() elsewhere and on volumes
    /// that refuse it. False, with errno set, when it fails.
    static bool syncToDisk(int fd);
    /// Removes what an interrupted run left beside target.
    static void removeLeftovers(const QString &target);

private:
    QString m_target;
    QByteArray m_temporary; ///< encoded path, empty when there is none
};

#endif // EVYRSAFEWRITE_H
