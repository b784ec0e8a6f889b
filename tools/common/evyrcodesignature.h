/*
    The code signature of a Mach-O executable, read on any system from its published layout:
    the LC_CODE_SIGNATURE load command points at a superblob (CS_SuperBlob, big-endian) whose
    code directory (CS_CodeDirectory) holds a hash of each page of the code and, in its
    special slots, the hashes of the bundle's Info.plist and of its seal
    (_CodeSignature/CodeResources). A universal file has one signature per architecture. What
    needs Apple's trust store (the certificate chain, a designated requirement) is not checked.
*/
#ifndef EVYRCODESIGNATURE_H
#define EVYRCODESIGNATURE_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class EVyrCodeSignature
{
public:
    enum Kind {
        NotMachO, ///< no Mach-O file (a script, a folder, nothing): nothing to read here
        Unsigned, ///< a Mach-O file without a code signature
        Signed,
        Unreadable, ///< a Mach-O file whose signature is cut or out of bounds
    };

    /// The special slots of a code directory, by number.
    enum Slot { InfoSlot = 1, RequirementsSlot = 2, ResourceDirSlot = 3 };

    /// One architecture's code directory.
    struct Directory
    {
        quint32 version = 0;
        quint32 flags = 0;
        int hashType = 0; ///< 1 SHA-1, 2 SHA-256, 3 SHA-256 truncated, 4 SHA-384
        QString identifier;
        QString teamId; ///< empty before version 0x20200 or when none is set
        QVector<QByteArray> specialSlots; ///< slot n at index n - 1
        QStringList badPages; ///< "page N" for each page whose hash differs (cut to a few)
        bool hasCms = false; ///< a CMS signature blob (an identity's signature) is there
        bool adHoc() const { return (flags & 0x2) != 0 || !hasCms; }
        QByteArray slot(int number) const { return specialSlots.value(number - 1); }
    };

    /// Reads the file at path; its pages are hashed against the directories as they are read.
    static EVyrCodeSignature read(const QString &path);

    Kind kind() const { return m_kind; }
    const QVector<Directory> &directories() const { return m_directories; }
    QString problem() const { return m_problem; } ///< why it is Unreadable
    /// The hash of bytes as a code directory of hashType takes it (truncated where it says).
    static QByteArray hashOf(int hashType, const QByteArray &bytes);

private:
    Kind m_kind = NotMachO;
    QVector<Directory> m_directories;
    QString m_problem;
};

#endif // EVYRCODESIGNATURE_H
