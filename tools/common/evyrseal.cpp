/*
 * Loads a bundle's CodeResources property list into hashes and rules, then sets files on disk
 * against them. ofResources fills one object and returns it still unsigned when the list cannot be
 * read or is empty; stateOf then reads and hashes the file it is asked about, turning to covered
 * for a path the list does not name. Both sides meet on the path relative to m_contents, which is
 * also the key of m_files.
 */
#include "evyrseal.h"

#include "evyrplistreader.h"
#include "evyrsafefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariantMap>

EVyrSeal EVyrSeal::ofResources(const QString &resources)
{
    EVyrSeal seal;
    // The parent folder: /A.app/Contents/Resources gives /A.app/Contents. It must be set before
    // sealPath() is used below.
    seal.m_contents = QFileInfo(resources).absolutePath();
    QByteArray bytes;
    if (!EVyrSafeFile::readBytes(seal.sealPath(), &bytes).ok())
        return seal;
    const QVariantMap root = EVyrPlistReader::readTree(bytes).toMap();
    if (root.isEmpty())
        return seal;
    seal.m_signed = true;
    // files2 (SHA-256) where the seal has it; files (SHA-1) for the older seals.
    const QVariantMap files2 = root.value(QStringLiteral("files2")).toMap();
    // operator[] creates the entry, and the loop over files below adds SHA-1 to the same one.
    // Without hash2, sha256 stays empty, which sends stateOf to SHA-1.
    for (auto it = files2.cbegin(); it != files2.cend(); ++it)
        seal.m_files[it.key()].sha256 =
            it.value().toMap().value(QStringLiteral("hash2")).toByteArray();
    const QVariantMap files = root.value(QStringLiteral("files")).toMap();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // An entry is the hash itself, or a dictionary holding it (with "optional").
        const QByteArray hash = it.value().userType() == QMetaType::QByteArray
            ? it.value().toByteArray()
            : it.value().toMap().value(QStringLiteral("hash")).toByteArray();
        seal.m_files[it.key()].sha1 = hash;
    }
    const QVariantMap rules = root.contains(QStringLiteral("rules2"))
        ? root.value(QStringLiteral("rules2")).toMap()
        : root.value(QStringLiteral("rules")).toMap();
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        Rule rule;
        rule.pattern = it.key();
        const QVariantMap options = it.value().toMap();
        rule.omit = options.value(QStringLiteral("omit")).toBool();
        // A rule given as a plain value, not a dictionary, yields empty options: not omitted,
        // weight 1.
        rule.weight = options.value(QStringLiteral("weight"), 1).toDouble();
        seal.m_rules.append(rule);
    }
    return seal;
}

bool EVyrSeal::covered(const QString &relative) const
{
    // The matching rule of the highest weight decides; an omitted file is not sealed.
    const Rule *best = nullptr;
    // On equal weights the earlier rule stays, since the comparison is strict. An omit rule of
    // weight 1000 beats a plain one of weight 1.
    for (const Rule &rule : m_rules) {
        const QRegularExpression pattern(rule.pattern);
        if (pattern.isValid() && pattern.match(relative).hasMatch()
            && (!best || rule.weight > best->weight))
            best = &rule;
    }
    return best && !best->omit;
}

EVyrSeal::State EVyrSeal::stateOf(const QString &path) const
{
    if (!m_signed)
        return Unsigned;
    const QString relative = QDir(m_contents).relativeFilePath(QFileInfo(path).absoluteFilePath());
    const auto listed = m_files.constFind(relative);
    QByteArray bytes;
    const bool onDisk = EVyrSafeFile::readBytes(path, &bytes).ok();
    if (listed == m_files.cend())
        return onDisk && covered(relative) ? Added : Sealed;
    // A listed file that exists but cannot be read also counts as missing.
    if (!onDisk)
        return Missing;
    const bool same = !listed->sha256.isEmpty()
        ? QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) == listed->sha256
        : QCryptographicHash::hash(bytes, QCryptographicHash::Sha1) == listed->sha1;
    return same ? Sealed : Modified;
}

QString EVyrSeal::stateName(State state)
{
    switch (state) {
    case Sealed:
        return QStringLiteral("sealed");
    case Modified:
        return QStringLiteral("modified");
    case Added:
        return QStringLiteral("added");
    case Missing:
        return QStringLiteral("missing");
    case Unsigned:
        break;
    }
    return QStringLiteral("unsigned");
}
