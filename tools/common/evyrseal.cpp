/*
 * Loads a bundle's resource seal into memory and judges files on disk against it. ofResources()
 * reads the property list, has readListing() turn each pair of file and rule dictionaries into a
 * Listing, and merges these into one record per path in m_files and one rule set in m_rules. Later
 * queries leave both as they are, but stateOf() reads the asked file anew on each call, so its
 * answer follows the disk. breaks() reduces that state to yes or no, and brokenAgentFiles()
 * applies it to the agent files of the language folders.
 */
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

EVyrSeal::Listing EVyrSeal::readListing(const QVariantMap &files, const QVariantMap &rules)
{
    Listing listing;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // An entry is the hash itself (the older files), or a dictionary: hash2 (SHA-256) or
        // hash (SHA-1), symlink (a link's target), or cdhash and requirement (nested code);
        // "optional" where it may be absent.
        Listed &listed = listing.files[it.key()];
        if (it.value().userType() == QMetaType::QByteArray) {
            listed.sha1 = it.value().toByteArray();
            continue;
        }
        const QVariantMap entry = it.value().toMap();
        listed.sha256 = entry.value(QStringLiteral("hash2")).toByteArray();
        listed.sha1 = entry.value(QStringLiteral("hash")).toByteArray();
        listed.isLink = entry.contains(QStringLiteral("symlink"));
        listed.symlink = entry.value(QStringLiteral("symlink")).toString();
        listed.nested = entry.contains(QStringLiteral("cdhash"))
            || entry.contains(QStringLiteral("requirement"));
        listed.optional = entry.value(QStringLiteral("optional")).toBool();
    }
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        Rule rule;
        rule.pattern = QRegularExpression(it.key());
        // A rule is true (sealed), false (left out), or a dictionary of its options.
        const QVariantMap options = it.value().toMap();
        // toMap() on a plain boolean gives an empty map, so the boolean itself has to be looked at
        // here: true gives omit = false, false gives omit = true. The options below then fall back
        // to their defaults, weight 1 among them.
        rule.omit = it.value().userType() == QMetaType::Bool
            ? !it.value().toBool()
            : options.value(QStringLiteral("omit")).toBool();
        rule.optional = options.value(QStringLiteral("optional")).toBool();
        rule.nested = options.value(QStringLiteral("nested")).toBool();
        rule.weight = options.value(QStringLiteral("weight"), 1).toDouble();
        // A pattern that does not compile is dropped here, so ruleFor() matches with valid
        // expressions only.
        if (rule.pattern.isValid())
            listing.rules.append(rule);
    }
    return listing;
}

EVyrSeal EVyrSeal::ofResources(const QString &resources)
{
    EVyrSeal seal;
    // The keys of the seal are relative to the parent of resources: for /A/Contents/Resources this
    // is /A/Contents. The path must come without a trailing slash, since QFileInfo would then give
    // the Resources folder itself.
    seal.m_contents = QFileInfo(resources).absolutePath();
    QByteArray bytes;
    if (!EVyrSafeFile::readBytes(seal.sealPath(), &bytes).ok())
        return seal;
    const QVariantMap root = EVyrPlistReader::readTree(bytes).toMap();
    if (root.isEmpty()) {
        // readTree() returns no reason, so the check runs once more on the same bytes to word one.
        // Returning before m_signed is set makes stateOf() answer Unsigned.
        seal.m_unread = EVyrPlistDepth::describe(EVyrPlistDepth::check(bytes));
        return seal;
    }
    seal.m_signed = true;
    // files2 under rules2 (what codesign checks since macOS 10.9), and the older files under
    // rules, where the seal has them.
    if (root.contains(QStringLiteral("files2")))
        seal.m_listings.append(readListing(root.value(QStringLiteral("files2")).toMap(),
                                           root.value(QStringLiteral("rules2")).toMap()));
    if (root.contains(QStringLiteral("files")))
        seal.m_listings.append(readListing(root.value(QStringLiteral("files")).toMap(),
                                           root.value(QStringLiteral("rules")).toMap()));
    // One file's state by files2 where the seal has it, else by files.
    for (auto listing = seal.m_listings.crbegin(); listing != seal.m_listings.crend(); ++listing) {
        for (auto it = listing->files.cbegin(); it != listing->files.cend(); ++it) {
            Listed &listed = seal.m_files[it.key()];
            // The listings are walked last to first, so a files2 entry replaces the one from
            // files. The SHA-1 is saved before that: where files gives SHA-1 A and files2 only
            // SHA-256 B, the merged record holds both. A path found in files alone keeps its entry
            // from there.
            const QByteArray sha1 = listed.sha1.isEmpty() ? it->sha1 : listed.sha1;
            listed = *it;
            if (listed.sha1.isEmpty())
                listed.sha1 = sha1;
        }
    }
    // The first listing is files2 where the seal has it, so the rules follow the same preference
    // as the merged entries.
    if (!seal.m_listings.isEmpty())
        seal.m_rules = seal.m_listings.constFirst().rules;
    return seal;
}

// Returns a pointer into rules, valid only while that vector is unchanged, or null when nothing
// matches. The comparison is strict, so of two matching rules with equal weight the earlier one
// stays; with weights 1 and 20 the second wins wherever it stands.
const EVyrSeal::Rule *EVyrSeal::ruleFor(const QVector<Rule> &rules, const QString &relative)
{
    // The matching rule of the highest weight decides.
    const Rule *best = nullptr;
    for (const Rule &rule : rules) {
        if ((!best || rule.weight > best->weight) && rule.pattern.match(relative).hasMatch())
            best = &rule;
    }
    return best;
}

bool EVyrSeal::covered(const QString &relative) const
{
    // An omitted file is not sealed.
    const Rule *rule = ruleFor(m_rules, relative);
    // A path that no rule matches counts as not covered, the same as one whose deciding rule omits
    // it.
    return rule && !rule->omit;
}

EVyrSeal::State EVyrSeal::stateOf(const QString &path) const
{
    if (!m_signed)
        return Unsigned;
    const QString relative = relativePath(path);
    const auto listed = m_files.constFind(relative);
    QByteArray bytes;
    const bool onDisk = EVyrSafeFile::readBytes(path, &bytes).ok();
    // An unlisted file is Added only if it can be read and the rules cover it; otherwise it takes
    // nothing from the seal and counts as Sealed.
    if (listed == m_files.cend())
        return onDisk && covered(relative) ? Added : Sealed;
    if (!onDisk)
        return Missing;
    // The SHA-1 decides only where no SHA-256 is listed, so one carried over from files does not
    // weigh against a files2 hash.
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
        // A listed file that is gone breaks the seal unless its entry marks it optional.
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
    // Must yield exactly the form of the keys in m_files: with m_contents /A/Contents, the path
    // /A/Contents/Resources/x becomes Resources/x. Links are not resolved, so a path spelled
    // through one gives another key.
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
        // Keeps only agent files exactly one language folder below root; one nested deeper has
        // another grandparent and is passed over.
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
    // A file both listed and on disk comes in twice, and both sources spell it as an absolute
    // path, so it is reported once. removeDuplicates() keeps the sorted order.
    files.sort();
    files.removeDuplicates();
    for (const QString &file : std::as_const(files)) {
        if (breaks(file))
            broken.append({file, stateOf(file)});
    }
    return broken;
}
