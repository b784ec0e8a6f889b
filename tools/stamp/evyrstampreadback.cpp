// Reading a stamped bundle back through the module's own dealer (and data center), against
// what the plan asked for.
#include "evyrstamp.h"

#include "evyragentfile.h"
#include "evyragentreader.h"
#include "evyragentschema.h"
#include "evyrdatacenter.h"
#include "evyrmacdealer.h"
#include "evyrsafefile.h"
#include "evyrsafewrite.h"
#include "evyrstringsreader.h"

#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace {

using Reading = QMap<QString, QString>;

// Every key the dealer holds after reading, with what it holds for it.
Reading moduleReading(const EVyrAgentData &data)
{
    Reading reading;
    const QHash<QString, QString> extras = data.extraEntries();
    for (auto it = extras.cbegin(); it != extras.cend(); ++it)
        reading.insert(it.key(), it.value());
    for (const QString &key : EVyrAgentSchema::keys()) {
        const QString value = data.valueOf(key);
        if (!value.isEmpty())
            reading.insert(key, value);
    }
    return reading;
}

// Flattens the parser's entry list into the same key-to-value form as moduleReading(), so that one
// compare() serves both readers.
Reading appleReading(const EVyrStringsReader::Result &result)
{
    Reading reading;
    for (const EVyrStringsReader::Entry &entry : result.entries)
        reading.insert(entry.key, entry.value); // a later entry wins, as in Apple's dictionary
    return reading;
}

// The entries of before and after that differ, but for the keys asked for: each a problem.
void compare(const QString &path, const QString &who, const Reading &before, const Reading &after,
             const QSet<QString> &asked, QStringList *problems)
{
    // The union of both key sets, so that an entry that vanished and one that appeared are both
    // visited. QSet has no defined order, hence the sorting: the messages come out in the same
    // order on each run.
    QSet<QString> keys;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        keys.insert(it.key());
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        keys.insert(it.key());
    QStringList sorted(keys.cbegin(), keys.cend());
    std::sort(sorted.begin(), sorted.end());
    for (const QString &key : std::as_const(sorted)) {
        // Presence is compared as well as value because value() gives an empty string for a
        // missing key. With before {A: ""} and after {}, both values are empty, yet contains()
        // differs and A is reported as "no more".
        if (asked.contains(key)
            || (before.contains(key) == after.contains(key)
                && before.value(key) == after.value(key)))
            continue;
        *problems << path + QLatin1String(": ") + who + QLatin1String(" now reads ") + key
                + (after.contains(key)
                       ? QLatin1String(" as \"") + after.value(key) + QLatin1Char('"')
                       : QStringLiteral(" no more"))
                + QLatin1String(", which was ")
                + (before.contains(key) ? QLatin1Char('"') + before.value(key) + QLatin1Char('"')
                                        : QStringLiteral("not there"))
                + QLatin1String(" and not asked for");
    }
}

// What the module reads back of plan (dealer, switched to its language) that it should not:
// a value other than the one written, a key taken out still there.
void moduleChecks(const EVyrStamp::FilePlan &plan, const EVyrAgentData &now, QStringList *problems)
{
    const QLatin1String hasAgentKey = EVyrAgentSchema::agentKey();
    const QLatin1String hasAgentValue = EVyrAgentSchema::agentValue();
    for (auto it = plan.entries.cbegin(); it != plan.entries.cend(); ++it) {
        // Any other HasAgent value names no agent: the dealer then holds nothing for it.
        const QString wanted =
            it.key() == hasAgentKey && it.value() != hasAgentValue ? QString() : it.value();
        const QString got = now.valueOf(it.key());
        if (got != wanted
            || (!EVyrAgentSchema::isReserved(it.key()) && !now.extras.contains(it.key())))
            *problems << plan.path + QLatin1String(": the module reads ") + it.key()
                    + QLatin1String(" as \"") + got + QLatin1String("\", not \"") + wanted
                    + QLatin1Char('"');
    }
    for (const QString &key : plan.removed) {
        const QString got = now.valueOf(key);
        const EVyrAgentKey *reserved = EVyrAgentSchema::find(key);
        const bool gone =
            reserved ? EVyrAgentSchema::answersNothing(*reserved, got) : !now.extras.contains(key);
        if (!gone)
            *problems << plan.path + QLatin1String(": the module still reads ") + key;
    }
}

// What Apple reads back of plan from bytes (the file now) that it should not, entries not
// asked for (asked) compared with what it read before; moduleReads where dealer read the file.
void appleChecks(const EVyrStamp::FilePlan &plan, const QByteArray &bytes,
                 const QSet<QString> &asked, const EVyrAgentData &now, bool moduleReads,
                 QStringList *problems)
{
    const EVyrStringsReader::Result appleBefore = EVyrStringsReader::readBytes(plan.before);
    const EVyrStringsReader::Result appleAfter = EVyrStringsReader::readBytes(bytes);
    if (!appleAfter.ok && (appleBefore.ok || !plan.entries.isEmpty())) {
        *problems << plan.path + QLatin1String(": Apple would reject the file now (line ")
                + QString::number(appleAfter.errorLine) + QLatin1String(": ") + appleAfter.error
                + QLatin1Char(')');
    } else if (appleAfter.ok) {
        const Reading after = appleReading(appleAfter);
        if (appleBefore.ok)
            compare(plan.path, QStringLiteral("Apple"), appleReading(appleBefore), after, asked,
                    problems);
        for (auto it = plan.entries.cbegin(); it != plan.entries.cend(); ++it) {
            if (after.value(it.key()) != it.value())
                *problems << plan.path + QLatin1String(": Apple reads ") + it.key()
                        + QLatin1String(" as \"") + after.value(it.key())
                        + QLatin1String("\", not \"") + it.value() + QLatin1Char('"');
        }
        for (const QString &key : plan.removed) {
            if (after.contains(key))
                *problems << plan.path + QLatin1String(": Apple still reads ") + key;
        }
        // An entry the module reads from now on reads as Apple reads it.
        for (const QString &key : plan.exposed) {
            if (moduleReads && now.valueOf(key) != after.value(key))
                *problems << plan.path + QLatin1String(": the module reads ") + key
                        + QLatin1String(" as \"") + now.valueOf(key)
                        + QLatin1String("\", Apple as \"") + after.value(key) + QLatin1Char('"');
        }
    }
}

} // namespace

QStringList EVyrStamp::readBack(const QString &resources, const FilePlan &plan,
                                const Options &options, EVyrSafeWrite *written)
{
    QStringList problems;
    QByteArray bytes;
    if (plan.deletes)
        return (written ? written->read(&bytes) : QFileInfo::exists(plan.path))
            ? QStringList {plan.path + QLatin1String(": still there")}
            : QStringList();
    EVyrMacDealer dealer(resources);
    // A folder the module never reads is read back by Apple's reading alone.
    const bool moduleReads = !plan.code.isEmpty();
    if (moduleReads && !dealer.setLanguageChange(plan.code))
        return {plan.path + QLatin1String(": the module cannot read it back")};
    const std::shared_ptr<const EVyrAgentData> now = dealer.snapshot();
    if (moduleReads)
        moduleChecks(plan, *now, &problems);
    // Nothing else changed, for the module or for Apple: every entry of both readings that was
    // not asked for reads as before.
    QSet<QString> asked(plan.removed.cbegin(), plan.removed.cend());
    for (auto it = plan.entries.cbegin(); it != plan.entries.cend(); ++it)
        asked.insert(it.key());
    const std::unique_ptr<EVyrAgentData> old = EVyrAgentReader::read(plan.before);
    QSet<QString> askedOfModule = asked;
    for (const QString &key : plan.exposed)
        askedOfModule.insert(key);
    if (moduleReads)
        compare(plan.path, QStringLiteral("the module"), moduleReading(*old), moduleReading(*now),
                askedOfModule, &problems);
    // Apple's reading of the bytes now on disk (read back through the file's open folder), as
    // the plan read the bytes before: a file it rejects or cannot decode is a problem, whatever
    // it read before (but for one it rejected already that entries were only taken out of).
    if (!written)
        EVyrSafeFile::readBytes(plan.path, &bytes);
    else if (!written->read(&bytes))
        problems << plan.path + QLatin1String(": cannot read it back from its folder");
    appleChecks(plan, bytes, asked, *now, moduleReads, &problems);
    if (moduleReads)
        problems += dataCenterDifferences(resources, plan.code, plan.path, plan.entries, options);
    return problems;
}

QStringList EVyrStamp::dataCenterDifferences(const QString &resources, const QString &code,
                                             const QString &path,
                                             const QMap<QString, QString> &entries,
                                             const Options &options)
{
    // The data center answers with the agent's own links where the agent applies.
    QStringList problems;
    if (!options.hasConfiguration
        || entries.value(EVyrAgentSchema::agentKey()) != EVyrAgentSchema::agentValue())
        return problems;
    EVyrDataCenter center(resources);
    center.initData(options.configuration);
    center.setLanguageChange(code);
    for (const EVyrAgentField field : EVyrAgentSchema::links) {
        const EVyrAgentKey &link = EVyrAgentSchema::row(field);
        const QString key = link.key;
        if (!entries.contains(key))
            continue;
        const QString answer = center.getLinkAddress(link.linkKind, QString());
        if (answer != entries.value(key))
            problems << path + QLatin1String(": the data center answers ") + key
                    + QLatin1String(" with \"") + answer + QLatin1Char('"');
    }
    return problems;
}
