/*
    Mach-O executables with a code signature, made from the published layouts (mach-o/loader.h's
    mach_header_64 and linkedit_data_command for LC_CODE_SIGNATURE; the code signing blobs'
    CS_SuperBlob, CS_CodeDirectory of version 0x20400, CS_GenericBlob), all blobs big-endian:
    what codesign writes, for tests that read a signature on any system.
*/
#ifndef MACHOFIXTURE_H
#define MACHOFIXTURE_H

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QVector>

namespace MachOFixture {

struct Signing
{
    bool signs = true; ///< false: a Mach-O file without LC_CODE_SIGNATURE
    QByteArray infoPlist; ///< the Info.plist its slot 1 binds; null: none (a zero slot)
    QByteArray codeResources; ///< the seal its slot 3 binds; null: none
    QByteArray teamId; ///< with a CMS blob: an identity's signature; empty: ad hoc
    int hashType = 2; ///< 1 SHA-1, 2 SHA-256
};

inline void be32(QByteArray *bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes->append(char((value >> shift) & 0xff));
}

inline void le32(QByteArray *bytes, quint32 value)
{
    for (int shift = 0; shift <= 24; shift += 8)
        bytes->append(char((value >> shift) & 0xff));
}

inline QByteArray hash(int hashType, const QByteArray &bytes)
{
    return QCryptographicHash::hash(
        bytes, hashType == 1 ? QCryptographicHash::Sha1 : QCryptographicHash::Sha256);
}

/// An arm64 executable holding code, signed as signing says.
inline QByteArray executable(const QByteArray &code, const Signing &signing = Signing())
{
    const int hashSize = signing.hashType == 1 ? 20 : 32;
    QByteArray file;
    le32(&file, 0xfeedfacf); // MH_MAGIC_64
    le32(&file, 0x0100000c); // CPU_TYPE_ARM64
    le32(&file, 0);
    le32(&file, 2); // MH_EXECUTE
    le32(&file, signing.signs ? 1 : 0);
    le32(&file, signing.signs ? 16 : 0);
    le32(&file, 0);
    le32(&file, 0);
    const int commandAt = file.size();
    if (signing.signs)
        file += QByteArray(16, '\0');
    file += code;
    file += QByteArray((16 - file.size() % 16) % 16, '\0');
    if (!signing.signs)
        return file;
    const quint32 codeLimit = quint32(file.size());
    const quint32 pages = (codeLimit + 4095) / 4096;
    const QByteArray identifier = "com.example.reader";
    const QByteArray team = signing.teamId.isEmpty() ? QByteArray() : signing.teamId + '\0';
    const quint32 specials = 3;
    const quint32 identOffset = 88;
    const quint32 teamOffset = team.isEmpty() ? 0 : identOffset + identifier.size() + 1;
    const quint32 hashOffset =
        identOffset + identifier.size() + 1 + team.size() + specials * hashSize;
    const quint32 directoryLength = hashOffset + pages * hashSize;
    QByteArray requirements;
    be32(&requirements, 0xfade0c01); // CSMAGIC_REQUIREMENTS, no requirement
    be32(&requirements, 12);
    be32(&requirements, 0);
    QByteArray cms;
    be32(&cms, 0xfade0b01); // CSMAGIC_BLOBWRAPPER
    const QByteArray signature = signing.teamId.isEmpty() ? QByteArray() : "CMS " + signing.teamId;
    be32(&cms, 8 + signature.size());
    cms += signature;
    const quint32 superLength = 12 + 3 * 8 + directoryLength + requirements.size() + cms.size();
    // LC_CODE_SIGNATURE: its data at the end of the code; then every page is hashed.
    QByteArray command;
    le32(&command, 0x1d);
    le32(&command, 16);
    le32(&command, codeLimit);
    le32(&command, superLength);
    file.replace(commandAt, 16, command);

    QByteArray directory;
    be32(&directory, 0xfade0c02); // CSMAGIC_CODEDIRECTORY
    be32(&directory, directoryLength);
    be32(&directory, 0x20400);
    be32(&directory, signing.teamId.isEmpty() ? 0x2 : 0x10000); // CS_ADHOC, or CS_RUNTIME
    be32(&directory, hashOffset);
    be32(&directory, identOffset);
    be32(&directory, specials);
    be32(&directory, pages);
    be32(&directory, codeLimit);
    directory += char(hashSize);
    directory += char(signing.hashType);
    directory += char(0); // platform
    directory += char(12); // 4096-byte pages
    be32(&directory, 0); // spare2
    be32(&directory, 0); // scatterOffset
    be32(&directory, teamOffset);
    be32(&directory, 0); // spare3
    directory += QByteArray(8 * 4, '\0'); // codeLimit64, execSegBase, execSegLimit, execSegFlags
    directory += identifier + '\0' + team;
    // The special slots, the highest first: 3 the seal, 2 the requirements, 1 Info.plist.
    const auto slot = [&](const QByteArray &bound) {
        return bound.isNull() ? QByteArray(hashSize, '\0') : hash(signing.hashType, bound);
    };
    directory += slot(signing.codeResources) + hash(signing.hashType, requirements)
        + slot(signing.infoPlist);
    for (quint32 page = 0; page < pages; ++page)
        directory += hash(signing.hashType, file.mid(int(page * 4096), 4096));

    QByteArray blob;
    be32(&blob, 0xfade0cc0); // CSMAGIC_EMBEDDED_SIGNATURE
    be32(&blob, superLength);
    be32(&blob, 3);
    const quint32 first = 12 + 3 * 8;
    be32(&blob, 0); // CSSLOT_CODEDIRECTORY
    be32(&blob, first);
    be32(&blob, 2); // CSSLOT_REQUIREMENTS
    be32(&blob, first + directoryLength);
    be32(&blob, 0x10000); // CSSLOT_SIGNATURESLOT
    be32(&blob, first + directoryLength + requirements.size());
    return file + blob + directory + requirements + cms;
}

/// A universal file of the given thin files (FAT_MAGIC, big-endian, 4096-aligned).
inline QByteArray universal(const QVector<QByteArray> &thin)
{
    QByteArray file;
    be32(&file, 0xcafebabe);
    be32(&file, quint32(thin.size()));
    quint32 offset = 4096;
    QByteArray body;
    for (const QByteArray &slice : thin) {
        be32(&file, 0x0100000c);
        be32(&file, 0);
        be32(&file, offset);
        be32(&file, quint32(slice.size()));
        be32(&file, 12);
        body += slice + QByteArray(int((4096 - slice.size() % 4096) % 4096), '\0');
        offset += quint32((slice.size() + 4095) / 4096 * 4096);
    }
    return file + QByteArray(4096 - file.size(), '\0') + body;
}

} // namespace MachOFixture

#endif // MACHOFIXTURE_H
