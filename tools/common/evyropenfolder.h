/*
    A folder inside a tree the tools write into (a bundle), held open by its descriptor: the
    tree's root is opened as it is named, then each folder below it one name at a time, none
    of them through a symbolic link (O_NOFOLLOW). Whatever the paths name afterwards (a folder
    swapped for a link, renamed away), what is written through the descriptor lands in the
    folder that was opened, which lies inside the tree.
*/
#ifndef EVYROPENFOLDER_H
#define EVYROPENFOLDER_H

#include <QByteArray>
#include <QString>

class EVyrOpenFolder
{
public:
    EVyrOpenFolder() = default;
    ~EVyrOpenFolder();
    EVyrOpenFolder(EVyrOpenFolder &&other) noexcept;
    EVyrOpenFolder &operator=(EVyrOpenFolder &&other) noexcept;
    EVyrOpenFolder(const EVyrOpenFolder &) = delete;
    EVyrOpenFolder &operator=(const EVyrOpenFolder &) = delete;

    /// Opens the folder at path, which must lie inside root (by its name): root as it is,
    /// then every folder from root down to path without following a link. False, with a
    /// message that names the path and says what to do, when one of them is a symbolic link,
    /// no folder, or cannot be opened.
    bool open(const QString &root, const QString &path, QString *error);
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    QString path() const { return m_path; }
    void close();

    /// Reads the ordinary file name of the folder without following a link (at most
    /// EVyrSafeFile::maxSize bytes, never blocking). False when it is missing or no such file.
    bool read(const QByteArray &name, QByteArray *bytes) const;

    /// Whether child (a path) lies inside folder (a path) by its name, or is it.
    static bool inside(const QString &child, const QString &folder);

private:
    int m_fd = -1;
    QString m_path;
};

#endif // EVYROPENFOLDER_H
