/*
 * Finds the signature of each architecture in a Mach-O file and checks the signed pages against
 * their stored hashes. read() opens the file and lists its slices; for each, readSlice() asks
 * codeSignatureOf() where the signature data lies, walks the superblob there and hands its code
 * directories to readDirectory(), which hashes the pages. Positions inside a slice count from the
 * slice's start, so its offset is added before a read of the file. The first slice that is not
 * Signed decides the result for the whole file.
 */
#include "evyrcodesignature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPair>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The fat and blob magics are compared with be32(), since those structures are big-endian on every
// machine; a slice's own Mach-O magic goes through word() instead.
constexpr quint32 fatMagic = 0xcafebabe;
constexpr quint32 fatMagic64 = 0xcafebabf;
constexpr quint32 superBlobMagic = 0xfade0cc0;
constexpr quint32 codeDirectoryMagic = 0xfade0c02;
constexpr quint32 cmsBlobMagic = 0xfade0b01;
constexpr quint32 loadCodeSignature = 0x1d;
constexpr quint32 slotCodeDirectory = 0;
constexpr quint32 slotAlternates = 0x1000; // up to five alternate code directories
constexpr quint32 slotCms = 0x10000;
// Bounds no real file comes near: what is read of one is never more.
constexpr qint64 maxSignature = qint64(64) * 1024 * 1024;
constexpr quint32 maxCommands = 1024 * 1024;
constexpr quint32 maxArchitectures = 64;

// Gives 0 when the four bytes are not all there. The callers lean on this: a missing magic matches
// none of the constants, and a missing load command length fails the minimum of 8.
quint32 be32(const QByteArray &bytes, qint64 at)
{
    if (at < 0 || at + 4 > bytes.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

int byteAt(const QByteArray &bytes, int at)
{
    return at < bytes.size() ? uchar(bytes.at(at)) : 0;
}

// Reads in the byte order of the slice. The bytes cf fa ed fe give 0xcffaedfe from be32() and,
// swapped, 0xfeedfacf with bigEndian false.
quint32 word(const QByteArray &bytes, qint64 at, bool bigEndian)
{
    const quint32 value = be32(bytes, at);
    return bigEndian
        ? value
        : (value >> 24) | ((value >> 8) & 0xff00) | ((value << 8) & 0xff0000) | (value << 24);
}

// All or nothing: a read that comes up short gives an empty array, as does a size above
// maxSignature, so a caller never works on half a structure.
QByteArray readAt(QFile &file, qint64 at, qint64 size)
{
    if (at < 0 || size < 0 || size > maxSignature || !file.seek(at))
        return QByteArray();
    QByteArray bytes = file.read(size);
    return bytes.size() == size ? bytes : QByteArray();
}

// Offset 0 means that no string is set. A string without its terminating zero inside blob counts
// as none.
QString stringAt(const QByteArray &blob, quint32 at)
{
    if (at == 0 || at >= quint32(blob.size()))
        return QString();
    const int end = blob.indexOf('\0', int(at));
    return end < 0 ? QString() : QString::fromUtf8(blob.mid(int(at), end - int(at)));
}

// Has to agree with the lengths hashOf() returns. The 0 for an unknown type makes readDirectory()
// refuse the directory before it hashes a page.
int hashSizeOf(int hashType)
{
    switch (hashType) {
    case 1:
    case 3:
        return 20;
    case 2:
        return 32;
    case 4:
        return 48;
    default:
        return 0;
    }
}

// One code directory of the slice at offset (of size bytes) in file; false, with why, when it
// is cut or out of bounds.
bool readDirectory(QFile &file, qint64 offset, qint64 size, const QByteArray &blob,
                   EVyrCodeSignature::Directory *directory, QString *why)
{
    // blob may be too short for the fields read here; those missing are 0, and the length test
    // below then refuses the directory.
    const quint32 length = be32(blob, 4);
    directory->version = be32(blob, 8);
    directory->flags = be32(blob, 12);
    const quint32 hashOffset = be32(blob, 16);
    const quint32 nSpecial = be32(blob, 24);
    const quint32 nCode = be32(blob, 28);
    const quint32 codeLimit = be32(blob, 32);
    const int hashSize = byteAt(blob, 36);
    directory->hashType = byteAt(blob, 37);
    const int pageShift = byteAt(blob, 39);
    // Special slots are stored before hashOffset and page hashes from it on, so one count is
    // checked against each side. The products are taken in 64 bits because a large count would
    // wrap in 32, and codeLimit within size keeps every page inside the slice.
    if (length < 44 || length > quint32(blob.size()) || hashSize == 0
        || hashSize != hashSizeOf(directory->hashType) || pageShift > 30
        || quint64(nSpecial) * quint64(hashSize) > hashOffset
        || quint64(hashOffset) + quint64(nCode) * quint64(hashSize) > length
        || qint64(codeLimit) > size) {
        *why = QStringLiteral("its code directory is cut or out of bounds");
        return false;
    }
    // Cut to length, so that a string cannot run on past the end of the directory.
    directory->identifier = stringAt(blob.left(int(length)), be32(blob, 20));
    if (directory->version >= 0x20200)
        directory->teamId = stringAt(blob.left(int(length)), be32(blob, 48));
    // Slot n lies n hashes before hashOffset: with hashOffset 260 and 32-byte hashes, slot 1 is at
    // 228 and slot 5 at 100. Appending from 1 up puts slot n at index n - 1.
    for (quint32 n = 1; n <= nSpecial; ++n)
        directory->specialSlots << blob.mid(int(hashOffset - n * quint32(hashSize)), hashSize);
    // A shift of 0 means one page as long as the code. Otherwise the count is rounded up:
    // codeLimit 10000 with shift 12 gives pages of 4096 and 14095 / 4096 = 3 of them, the last
    // 1808 bytes long. Fewer hashes than pages would leave code unchecked.
    const qint64 page = pageShift ? qint64(1) << pageShift : qint64(codeLimit);
    const quint64 pages = page ? (quint64(codeLimit) + quint64(page) - 1) / quint64(page) : 0;
    if (pages != nCode) {
        *why = QStringLiteral("its code directory does not cover the code");
        return false;
    }
    // A differing page does not make the directory unreadable: it is listed and the result stays
    // true. Seven bad pages give five names and "2 more".
    int bad = 0;
    for (quint32 i = 0; i < nCode; ++i) {
        const qint64 start = qint64(i) * page;
        const QByteArray bytes =
            readAt(file, offset + start, std::min<qint64>(page, qint64(codeLimit) - start));
        if (EVyrCodeSignature::hashOf(directory->hashType, bytes)
            != blob.mid(int(hashOffset + i * quint32(hashSize)), hashSize)) {
            if (++bad <= 5)
                directory->badPages << QStringLiteral("page %1").arg(i);
        }
    }
    if (bad > 5)
        directory->badPages << QStringLiteral("%1 more").arg(bad - 5);
    return true;
}

// The signature of one architecture, the slice at offset of size bytes of file: its kind, its
// code directories, and why it cannot be read where it cannot. single: the file's only one.
struct Slice
{
    EVyrCodeSignature::Kind kind = EVyrCodeSignature::Signed;
    QString problem;
    QVector<EVyrCodeSignature::Directory> directories;
};

Slice unreadable(const QString &why)
{
    return {EVyrCodeSignature::Unreadable, why, {}};
}

// The LC_CODE_SIGNATURE of the Mach-O header at the start of a slice: its data's offset and
// size in the slice, offset -1 where there is none.
Slice codeSignatureOf(QFile &file, qint64 offset, qint64 size, qint64 fileSize, bool single,
                      qint64 *dataOffset, qint64 *dataSize)
{
    // Reads less than 32 bytes from a short file, so the magic is judged before the size: a script
    // of 10 bytes is NotMachO, not a damaged Mach-O file.
    const QByteArray header = readAt(file, offset, std::min<qint64>(32, fileSize - offset));
    const quint32 le = word(header, 0, false);
    // The magic is read as little-endian first, so a big-endian header shows up with its bytes
    // reversed.
    const bool bigEndian = le == 0xcefaedfe || le == 0xcffaedfe;
    const bool is64 = le == 0xfeedfacf || le == 0xcffaedfe;
    if (!bigEndian && le != 0xfeedface && le != 0xfeedfacf)
        return single ? Slice {EVyrCodeSignature::NotMachO, QString(), {}}
                      : unreadable(QStringLiteral("an architecture is no Mach-O file"));
    if (offset < 0 || size < 32 || offset + size > fileSize)
        return unreadable(QStringLiteral("an architecture lies outside the file"));
    const quint32 commands = word(header, 16, bigEndian);
    const quint32 commandsSize = word(header, 20, bigEndian);
    const qint64 headerSize = is64 ? 32 : 28;
    if (commands > maxCommands || headerSize + commandsSize > size)
        return unreadable(QStringLiteral("its load commands are out of bounds"));
    const QByteArray loads = readAt(file, offset + headerSize, commandsSize);
    qint64 at = 0;
    *dataOffset = -1;
    for (quint32 i = 0; i < commands; ++i) {
        const quint32 cmd = word(loads, at, bigEndian);
        const quint32 length = word(loads, at + 4, bigEndian);
        // The minimum of 8, a command's own header, also makes the walk move forward on each
        // round.
        if (length < 8 || at + length > loads.size())
            return unreadable(QStringLiteral("its load commands are cut"));
        // The two fields after the command's header are read only when it is long enough to hold
        // them. Should the command occur twice, the last one counts.
        if (cmd == loadCodeSignature && length >= 16) {
            *dataOffset = word(loads, at + 8, bigEndian);
            *dataSize = word(loads, at + 12, bigEndian);
        }
        at += length;
    }
    return Slice {
        *dataOffset < 0 ? EVyrCodeSignature::Unsigned : EVyrCodeSignature::Signed, QString(), {}};
}

Slice readSlice(QFile &file, qint64 offset, qint64 size, qint64 fileSize, bool single)
{
    qint64 dataOffset = -1;
    qint64 dataSize = 0;
    Slice slice = codeSignatureOf(file, offset, size, fileSize, single, &dataOffset, &dataSize);
    if (slice.kind != EVyrCodeSignature::Signed)
        return slice;
    // 12 bytes are the superblob's header: magic, length and count. The index follows it, 8 bytes
    // an entry, which gives the count * 8 + 12 tested below.
    if (dataOffset + dataSize > size || dataSize > maxSignature || dataSize < 12)
        return unreadable(QStringLiteral("its code signature lies outside the file"));
    const QByteArray blob = readAt(file, offset + dataOffset, dataSize);
    const quint32 count = be32(blob, 8);
    if (be32(blob, 0) != superBlobMagic || be32(blob, 4) > quint32(blob.size())
        || quint64(count) * 8 + 12 > quint64(blob.size()))
        return unreadable(QStringLiteral("its code signature is no superblob"));
    bool hasCms = false;
    for (quint32 i = 0; i < count; ++i) {
        const quint32 type = be32(blob, 12 + qint64(i) * 8);
        const quint32 at = be32(blob, 16 + qint64(i) * 8);
        const quint32 length = be32(blob, qint64(at) + 4);
        // Written as a subtraction, after at is known to be inside, because at + length could wrap
        // in 32 bits and pass.
        if (at >= quint32(blob.size()) || length > quint32(blob.size()) - at)
            return unreadable(QStringLiteral("a blob of its code signature is out of bounds"));
        const QByteArray part = blob.mid(int(at), int(length));
        // A CMS blob of 8 bytes is a bare header with no signature in it, so it does not count.
        if (type == slotCms)
            hasCms = be32(part, 0) == cmsBlobMagic && length > 8;
        if (type != slotCodeDirectory && (type < slotAlternates || type > slotAlternates + 4))
            continue;
        EVyrCodeSignature::Directory directory;
        QString why;
        // why stays empty when the magic is wrong, and the general message is used then.
        if (be32(part, 0) != codeDirectoryMagic
            || !readDirectory(file, offset, size, part, &directory, &why))
            return unreadable(why.isEmpty() ? QStringLiteral("no code directory") : why);
        slice.directories << directory;
    }
    if (slice.directories.isEmpty())
        return unreadable(QStringLiteral("its code signature has no code directory"));
    // Set after the walk, as the CMS entry may come after the directories in the index.
    for (EVyrCodeSignature::Directory &directory : slice.directories)
        directory.hasCms = hasCms;
    return slice;
}

} // namespace

QByteArray EVyrCodeSignature::hashOf(int hashType, const QByteArray &bytes)
{
    switch (hashType) {
    case 1:
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    case 2:
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    case 3:
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(20);
    case 4:
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha384);
    default:
        return QByteArray();
    }
}

EVyrCodeSignature EVyrCodeSignature::read(const QString &path)
{
    EVyrCodeSignature signature;
    // A regular file, opened without following a link or blocking.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd < 0)
        return signature;
    QFile file;
    // Asks the open descriptor, not the path, so the file that was checked is the one that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return signature;
    }
    const qint64 fileSize = qint64(status.st_size);
    const QByteArray head = readAt(file, 0, std::min<qint64>(fileSize, 8));
    // The slices: each architecture of a universal file, or the file itself.
    QVector<QPair<qint64, qint64>> slices;
    const quint32 magic = be32(head, 0);
    if (magic == fatMagic || magic == fatMagic64) {
        const quint32 count = be32(head, 4);
        // Both entry forms start with two 4-byte fields. Offset and size follow, 4 bytes each at 8
        // and 12 in the short form, 8 bytes each at 8 and 16 in the long one.
        const int entry = magic == fatMagic ? 20 : 32;
        const QByteArray table = readAt(file, 8, qint64(std::min(count, maxArchitectures)) * entry);
        for (quint32 i = 0; i < count && count <= maxArchitectures && !table.isEmpty(); ++i) {
            const qint64 at = qint64(i) * entry;
            const qint64 offset = magic == fatMagic
                ? qint64(be32(table, at + 8))
                : qint64(quint64(be32(table, at + 8)) << 32 | be32(table, at + 12));
            const qint64 size = magic == fatMagic
                ? qint64(be32(table, at + 12))
                : qint64(quint64(be32(table, at + 16)) << 32 | be32(table, at + 20));
            slices.append({offset, size});
        }
        if (slices.isEmpty() || count > maxArchitectures)
            return signature; // a Java class file shares the magic: no Mach-O
    } else {
        slices.append({0, fileSize});
    }
    signature.m_kind = Signed;
    // A universal file is Signed only when each slice is. With one slice signed and the next
    // unsigned, the result is Unsigned and the directories already gathered are dropped.
    for (const auto &part : std::as_const(slices)) {
        const Slice slice = readSlice(file, part.first, part.second, fileSize, slices.size() == 1);
        if (slice.kind != Signed) {
            signature.m_kind = slice.kind;
            signature.m_problem = slice.problem;
            signature.m_directories.clear();
            return signature;
        }
        signature.m_directories += slice.directories;
    }
    return signature;
}
