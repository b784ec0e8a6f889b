#include "evyrsafefile.h"

#include "evyrmoduletext.h"

#include <QFile>

// Opening, probing and reading bytes are each system's own (evyrsafefile_unix.cpp); reading
// text and describing what was found are the same everywhere.

EVyrSafeFile::Outcome EVyrSafeFile::readBytes(const QString &path, QByteArray *bytes)
{
    return readInto(QFile::encodeName(path), bytes);
}

EVyrSafeFile::Outcome EVyrSafeFile::readText(const QString &path, QString *text)
{
    QByteArray bytes;
    const Outcome outcome = readInto(QFile::encodeName(path), &bytes);
    text->clear();
    if (!outcome.ok())
        return outcome;
    *text = EVyrModuleText::decode(bytes);
    return outcome;
}

QString EVyrSafeFile::describe(const Outcome &outcome)
{
    switch (outcome.status) {
    case Opened:
        return QStringLiteral("an ordinary file");
    case Missing:
        return QStringLiteral("no such file");
    case DanglingLink:
        return QStringLiteral("a symbolic link to nothing");
    case LinkLoop:
        return QStringLiteral("a loop of symbolic links");
    case TooLarge:
        // A file that passed the size check and then grew while it was read has no size to
        // give.
        if (outcome.size <= maxSize)
            return QStringLiteral("too large: it grew past the %1 MiB the module reads while it "
                                  "was read")
                .arg(maxSize / (1024 * 1024));
        return QStringLiteral("too large: %1 bytes, more than the %2 MiB the module reads")
            .arg(outcome.size)
            .arg(maxSize / (1024 * 1024));
    case Changing:
        return QStringLiteral("a file that changed while it was read, each of %1 times; read it "
                              "again once nothing writes it")
            .arg(readAttempts);
    case Unreadable:
        return QStringLiteral("an ordinary file that cannot be opened for reading");
    case NotRegular:
        break;
    }
    switch (outcome.kind) {
    case Directory:
        return QStringLiteral("a directory, not a regular file");
    case Fifo:
        return QStringLiteral("a FIFO (named pipe), not a regular file");
    case Socket:
        return QStringLiteral("a socket, not a regular file");
    case CharacterDevice:
        return QStringLiteral("a character device, not a regular file");
    case BlockDevice:
        return QStringLiteral("a block device, not a regular file");
    default:
        return QStringLiteral("not a regular file");
    }
}
