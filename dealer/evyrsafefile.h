/*
    Opens the files a bundle holds without trusting what they are.

    A bundle can hold anything where an agent file should be: a named pipe that no one
    writes (opening or reading it blocks for ever), a link to /dev/zero (reading never ends),
    a socket, a directory, a link loop, or a file far larger than any agent file. Only an
    ordinary file (or a symbolic link that resolves to one) of at most maxSize bytes is
    opened; everything else counts as a file that cannot be opened. The file is opened
    without blocking and judged on the open descriptor, so what is read is what was checked.
*/
#ifndef EVYRSAFEFILE_H
#define EVYRSAFEFILE_H

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QtGlobal>

class QFile;

class EVyrSafeFile
{
public:
    /// The largest file read: 256 MiB. Real agent files hold a few kilobytes; a text of this
    /// size already takes 512 MiB as a QString, and a QString cannot hold 1 Gi characters or
    /// more at all, so anything larger can only exhaust the host's memory.
    static constexpr qint64 maxSize = qint64(256) * 1024 * 1024;

    enum Status {
        Opened,
        Missing, ///< nothing at the path (or a folder on the way is missing)
        DanglingLink, ///< a symbolic link to nothing
        LinkLoop, ///< symbolic links that point at each other
        NotRegular, ///< a directory, FIFO, socket or device
        TooLarge, ///< an ordinary file of more than maxSize bytes
        Unreadable, ///< an ordinary file that cannot be opened (permissions, ...)
        Changing, ///< an ordinary file that changed while it was read, each time it was read
    };

    /// A file whose change time is this close to a read (or after it) is read again and
    /// compared: three seconds cover the coarsest stamps file systems keep (a second on HFS+ and
    /// many disk images, two on FAT), the lag of the kernel's coarse clock and a slow write.
    static constexpr int recentChangeMilliseconds = 3000;

    /// How many times a file that changes while it is read is read again before it is Changing.
    static constexpr int readAttempts = 3;

    enum Kind {
        NoKind,
        RegularFile,
        Directory,
        Fifo,
        Socket,
        CharacterDevice,
        BlockDevice,
        OtherKind
    };

    struct Outcome
    {
        Status status = Missing;
        Kind kind = NoKind; ///< what the path resolves to, where it resolves
        qint64 size = -1; ///< the size of an ordinary file
        bool ok() const { return status == Opened; }
    };

    /// Opens path read-only, by default in text mode (CR LF read as LF), when it is an ordinary
    /// file of at most maxSize bytes. Never blocks, whatever the path names.
    static Outcome open(const QString &path, QFile *file,
                        QIODevice::OpenMode mode = QIODevice::ReadOnly | QIODevice::Text);

    /// Reads the bytes of path as open() opens it (in binary mode). A file that grows past
    /// maxSize while it is read is TooLarge.
    static Outcome readBytes(const QString &path, QByteArray *bytes);

    /// Reads the bytes of a path, encoded as QFile::encodeName encodes it, as open() opens it
    /// (in binary mode), into bytes, whose memory is reused. A file at rest costs an open, one
    /// read, one fstat and a close: the read (positional, so that it takes nothing from a FIFO
    /// or a terminal) has room for more than the file, returns short at its end and is held
    /// against the size fstat gives after it; what is not an ordinary file is judged there and
    /// its bytes dropped. A write stamps the file's change time once, at its start, so a read
    /// beside it can find every time and the size as they were: a file whose change time is
    /// within a few seconds of the read (or whose size is not what was read) is read again until
    /// two reads in a row agree, bytes and status, up to readAttempts more times, and is then
    /// Changing. The bytes are always those of one version of the file. A file that grows past
    /// maxSize while it is read is TooLarge. bytes is left empty unless the outcome is ok().
    static Outcome readInto(const QByteArray &encodedPath, QByteArray *bytes);

    /// What open() would find at path, without keeping anything open: for probing.
    static Outcome probe(const QString &path);
    /// The same for a path encoded as QFile::encodeName encodes it.
    static Outcome probe(const QByteArray &encodedPath);

    /// Opens path as open() does and reads its whole text with QTextStream's defaults: a
    /// byte-order mark is honoured; without one the text is decoded as the locale's encoding
    /// under Qt 5 and as UTF-8 under Qt 6 (the same on macOS, whose locale is UTF-8). The bytes
    /// are read as readInto() reads them, and text is left empty unless the outcome is ok().
    static Outcome readText(const QString &path, QString *text);

    /// A short English reason, for reports: "a FIFO (named pipe), not a regular file", ...
    static QString describe(const Outcome &outcome);
};

#endif // EVYRSAFEFILE_H
