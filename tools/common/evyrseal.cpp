#include "evyrseal.h"

#include "evyrbundle.h"
#include "evyrlanguages.h"
#include "evyrplistdepth.h"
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
    seal.m_contents = QFileInfo(resources).absolutePath();
    QByteArray bytes;
    if (!EVyrSafeFile::readBytes(seal.sealPath(), &bytes).ok())
        return seal;
    const QVariantMap root = EVyrPlistReader::readTree(bytes).toMap();
    if (root.isEmpty()) {
        seal.m_unread = EVyrPlistDepth::describe(EVyrPlistDepth::check(bytes));
        return seal;
    }
    seal.m_signed = true;
    // files2 (SHA-256) where the seal has it; files (SHA-1) for the older seals.
    const QVariantMap files2 = root.value(QStringLiteral("files2")).toMap();
    // An entry marked optional may be absent without breaking the seal, as codesign verifies.
    const auto optional = [](const QVariant &entry) {
        return entry.toMap().value(QStringLiteral("optional")).toBool();
    };
    for (auto it = files2.cbegin(); it != files2.cend(); ++it) {
        Listed &listed = seal.m_files[it.key()];
        listed.sha256 = it.value().toMap().value(QStringLiteral("hash2")).toByteArray();
        listed.optional = optional(it.value());
    }
    const QVariantMap files = root.value(QStringLiteral("files")).toMap();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // An entry is the hash itself, or a dictionary holding it (with "optional").
        const QByteArray hash = it.value().userType() == QMetaType::QByteArray
            ? it.value().toByteArray()
            : it.value().toMap().value(QStringLiteral("hash")).toByteArray();
        Listed &listed = seal.m_files[it.key()];
        listed.sha1 = hash;
        if (!files2.contains(it.key()))
            listed.optional = optional(it.value());
    }
    const QVariantMap rules = root.contains(QStringLiteral("rules2"))
        ? root.value(QStringLiteral("rules2")).toMap()
        : root.value(QStringLiteral("rules")).toMap();
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        Rule rule;
        rule.pattern = it.key();
        const QVariantMap options = it.value().toMap();
        rule.omit = options.value(QStringLiteral("omit")).toBool();
        rule.weight = options.value(QStringLiteral("weight"), 1).toDouble();
        seal.m_rules.append(rule);
    }
    return seal;
}

bool EVyrSeal::covered(const QString &relative) const
{
    // The matching rule of the highest weight decides; an omitted file is not sealed.
    const Rule *best = nullptr;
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
    const QString relative = relativePath(path);
    const auto listed = m_files.constFind(relative);
    QByteArray bytes;
    const bool onDisk = EVyrSafeFile::readBytes(path, &bytes).ok();
    if (listed == m_files.cend())
        return onDisk && covered(relative) ? Added : Sealed;
    if (!onDisk)
        return Missing;
    const bool same = !listed->sha256.isEmpty()
        ? QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) == listed->sha256
        : QCryptographicHash::hash(bytes, QCryptographicHash::Sha1) == listed->sha1;
    return same ? Sealed : Modified;
}

bool EVyrSeal::breaks(const QString &path) const
{
    switch (stateOf(path)) {
    case Modified:
    case Added:
        return true;
    case Missing:
        return !isOptional(path);
    case Sealed:
    case Unsigned:
        break;
    }
    return false;
}

bool EVyrSeal::isOptional(const QString &path) const
{
    const auto listed = m_files.constFind(relativePath(path));
    return listed != m_files.cend() && listed->optional;
}

QStringList EVyrSeal::listedFiles() const
{
    QStringList paths;
    paths.reserve(int(m_files.size()));
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
        paths << m_contents + QLatin1Char('/') + it.key();
    paths.sort();
    return paths;
}

QString EVyrSeal::relativePath(const QString &path) const
{
    return QDir(m_contents).relativeFilePath(QFileInfo(path).absoluteFilePath());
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

QVector<QPair<QString, EVyrSeal::State>> EVyrSeal::brokenAgentFiles(const QString &resources) const
{
    QVector<QPair<QString, State>> broken;
    if (!m_signed)
        return broken;
    const QString root = QFileInfo(resources).absoluteFilePath();
    // The agent files the seal lists, gone ones too, and those on disk it may not list.
    QStringList files;
    for (const QString &listed : listedFiles()) {
        const QFileInfo info(listed);
        if (info.fileName() == EVyrLanguages::agentFileName()
            && QFileInfo(info.absolutePath()).absolutePath() == root
            && info.absolutePath().endsWith(EVyrLanguages::folderSuffix(), Qt::CaseInsensitive))
            files << listed;
    }
    for (const QString &folder : EVyrBundle::languageFolders(resources))
        files << QFileInfo(resources + QLatin1Char('/') + folder + QLatin1Char('/')
                           + EVyrLanguages::agentFileName())
                     .absoluteFilePath();
    files.sort();
    files.removeDuplicates();
    for (const QString &file : std::as_const(files)) {
        if (breaks(file))
            broken.append({file, stateOf(file)});
    }
    return broken;
}
