#include "evyrstampverify.h"

#include "evyragentlint.h"
#include "evyragentschema.h"
#include "evyrbuildrecord.h"
#include "evyrbundle.h"
#include "evyrlanguages.h"
#include "evyrmacdealer.h"
#include "evyrsafefile.h"
#include "evyrstampshipped.h"

#include <QJsonArray>

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>

using Difference = EVyrStampVerify::Difference;
using Differences = EVyrStampVerify::Differences;

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The agent file of a language folder of resources; with no folder, the one outside them
// (Resources/InfoPlist.strings), which Apple reads for every language that has none.
QString agentFileIn(const QString &resources, const QString &folder)
{
    return resources + QLatin1Char('/') + (folder.isEmpty() ? QString() : folder + QLatin1Char('/'))
        + EVyrLanguages::agentFileName();
}

// Why an entry of a file the module never reads is out of place.
QString notReadThere(const QString &folder)
{
    return folder.isEmpty() ? QStringLiteral(" (a file outside the language folders, which Apple "
                                             "reads for a language without one; take the entry "
                                             "out)")
                            : QStringLiteral(" (a folder the module never reads; take the entry "
                                             "out)");
}

// The keys of no reserved key, in any form, that Apple reads in the file at path.
QStringList ownKeysOf(const QString &path)
{
    QStringList keys;
    QByteArray bytes;
    if (!EVyrSafeFile::readBytes(path, &bytes).ok())
        return keys;
    for (const auto &entry : EVyrAgentLint::appleEntries(bytes).entries) {
        if (EVyrAgentLint::reservedFormOf(entry.first).isEmpty() && !keys.contains(entry.first))
            keys << entry.first;
    }
    keys.sort();
    return keys;
}

// The folders of resources whose agent file Apple reads: every language folder, and none (the
// file outside them).
QStringList appleFolders(const QString &resources)
{
    return QStringList {QString()} + EVyrBundle::languageFolders(resources);
}

// Nothing foreign: each agent file of the build holds the source's own entries (source, by
// file) and the partner's, no other key.
void foreignDifferences(const QString &resources, const EVyrStamp::Agent &agent,
                        const QMap<QString, QStringList> &source, Differences *out)
{
    for (const QString &folder : appleFolders(resources)) {
        const QString path = agentFileIn(resources, folder);
        const QString relative = QDir(resources).relativeFilePath(path);
        const QString code = EVyrLanguages::codeOfFolder(EVyrLanguages::nameOfFolder(folder));
        QByteArray bytes;
        if (!EVyrSafeFile::readBytes(path, &bytes).ok())
            continue;
        QSet<QString> said;
        for (const auto &entry : EVyrAgentLint::appleEntries(bytes).entries) {
            const QString &key = entry.first;
            if (!EVyrAgentLint::reservedFormOf(key).isEmpty() || said.contains(key)
                || source.value(relative).contains(key) || agent.all.contains(key)
                || agent.languages.value(code).contains(key))
                continue;
            said.insert(key);
            out->append({folder, key, QString(), entry.second, QStringLiteral("apple"),
                         path + QLatin1String(": Apple reads ") + key + QLatin1String(" as ")
                             + quoted(entry.second)
                             + QLatin1String(", which neither the source's file nor the partner "
                                             "gives (another partner's entry): make the build "
                                             "again from the source")});
        }
    }
}

// What every partner's reserved key may hold where the partner does not give it.
bool emptyValue(const QString &key, const QString &value)
{
    const EVyrAgentKey *reserved = EVyrAgentSchema::find(key);
    return reserved ? EVyrAgentSchema::answersNothing(*reserved, value) : value.isEmpty();
}

QMap<QString, QString> expectedFor(const EVyrStamp::Agent &agent, const QString &code)
{
    QMap<QString, QString> expected = agent.all;
    const QMap<QString, QString> own = agent.languages.value(code);
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        expected.insert(it.key(), it.value());
    return expected;
}

// The module's reading of one table language against what the partner gives.
void moduleDifferences(const QString &resources, const QString &code,
                       const QMap<QString, QString> &expected, const EVyrStamp::Options &options,
                       Differences *out)
{
    const QString path = EVyrLanguages::agentFilePath(resources, code);
    const QString folder = EVyrLanguages::folderNameOf(code);
    EVyrMacDealer dealer(resources);
    if (!dealer.setLanguageChange(code)) {
        out->append({folder, EVyrLanguages::agentFileName(), QString(), QString(),
                     QStringLiteral("module"),
                     path + QLatin1String(": the module cannot read it")});
        return;
    }
    const std::shared_ptr<const EVyrAgentData> data = dealer.snapshot();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QString got = data->valueOf(it.key());
        if (got != it.value()
            || (!EVyrAgentSchema::isReserved(it.key()) && !data->extras.contains(it.key())))
            out->append({folder, it.key(), it.value(), got, QStringLiteral("module"),
                         path + QLatin1String(": the module reads ") + it.key()
                             + QLatin1String(" as ") + quoted(got) + QLatin1String(", not ")
                             + quoted(it.value())});
    }
    // Nothing of another partner's: a reserved key the partner does not give holds nothing
    // (the channel its default).
    for (const QString &key : EVyrAgentSchema::keys()) {
        const QString got = data->valueOf(key);
        if (!expected.contains(key) && !emptyValue(key, got))
            out->append({folder, key, QString(), got, QStringLiteral("module"),
                         path + QLatin1String(": the module reads ") + key + QLatin1String(" as ")
                             + quoted(got) + QLatin1String(", which the partner does not give")});
    }
    for (const QString &message :
         EVyrStamp::dataCenterDifferences(resources, code, path, expected, options))
        out->append(
            {folder, QString(), QString(), QString(), QStringLiteral("data center"), message});
}

// Apple's reading of one language folder: every entry of a reserved key in any form holds the
// partner's value; in a table folder (expected given) each of the partner's keys reads as given.
void appleDifferences(const QString &resources, const QString &folder,
                      const QMap<QString, QString> &expected, bool tableFolder, Differences *out)
{
    const QString path = agentFileIn(resources, folder);
    QByteArray bytes;
    if (!EVyrSafeFile::readBytes(path, &bytes).ok())
        return; // the module's reading says so for a table folder; Apple reads nothing else
    const EVyrAgentLint::AppleEntries apple = EVyrAgentLint::appleEntries(bytes);
    if (!apple.readable) {
        if (tableFolder && !expected.isEmpty())
            out->append({folder, EVyrLanguages::agentFileName(), QString(), QString(),
                         QStringLiteral("apple"),
                         path
                             + QLatin1String(": Apple cannot read this file (it rejects it whole "
                                             "or cannot decode it), so it reads none of the "
                                             "partner's keys: save it as UTF-8 text of "
                                             "\"key\" = \"value\"; lines")});
        return;
    }
    QMap<QString, QString> last;
    QSet<QPair<QString, QString>> said; // each key and value Apple reads, said once
    for (const auto &entry : apple.entries) {
        last.insert(entry.first, entry.second);
        const QString reserved = EVyrAgentLint::reservedFormOf(entry.first);
        if (reserved.isEmpty())
            continue;
        const auto given = expected.constFind(reserved);
        QString why;
        if (reserved != entry.first)
            why = QLatin1String(", a letter-case form of ") + reserved
                + QLatin1String(" that the module passes over");
        else if (given == expected.cend() && !emptyValue(reserved, entry.second))
            why = QStringLiteral(", which the partner does not give");
        else if (given != expected.cend() && *given != entry.second)
            why = QLatin1String(", not ") + quoted(*given);
        if (!why.isEmpty() && !said.contains({entry.first, entry.second})) {
            said.insert({entry.first, entry.second});
            out->append({folder, entry.first, given == expected.cend() ? QString() : *given,
                         entry.second, QStringLiteral("apple"),
                         path + QLatin1String(": Apple reads ") + entry.first
                             + QLatin1String(" as ") + quoted(entry.second) + why
                             + (tableFolder ? QString() : notReadThere(folder))});
        }
    }
    if (!tableFolder)
        return;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const auto got = last.constFind(it.key());
        if (got == last.cend() || (*got != it.value() && !said.contains({it.key(), *got})))
            out->append(
                {folder, it.key(), it.value(), got == last.cend() ? QString() : *got,
                 QStringLiteral("apple"),
                 path + QLatin1String(": Apple reads ")
                     + (got == last.cend() ? QLatin1String("no ") + it.key()
                                           : it.key() + QLatin1String(" as ") + quoted(*got))
                     + QLatin1String(", not ") + quoted(it.value())});
    }
}

// The options of the run that made the build (by its record) that change what verify reads:
// its languages and --merge, where verify was not given them; a host configuration it was
// made with must be given again, the same.
void madeWith(const QString &bundle, const EVyrBuildRecord &record, EVyrStamp::Options *options,
              Differences *out)
{
    const QJsonObject made = record.options;
    if (options->languages.isEmpty())
        for (const QJsonValue &code : made.value(QLatin1String("languages")).toArray())
            options->languages << code.toString();
    options->merge = options->merge || made.value(QLatin1String("merge")).toBool();
    const QJsonValue config = EVyrBuildRecord::optionsOf(*options).value(QLatin1String("config"));
    if (made.value(QLatin1String("config")) != config)
        out->append({QString(), QStringLiteral("config"), QString(), QString(),
                     QStringLiteral("record"),
                     bundle
                         + (made.value(QLatin1String("config")).isNull()
                                ? QLatin1String(": made without --config, and verify was given one")
                                : QLatin1String(": made with a host configuration (--config) that "
                                                "verify was not given: give the same one"))});
}

// The partner's data of a build made with --merge: the source's reserved entries stay where
// the partner gives no value.
void mergedInto(const EVyrStamp::Agent &source, EVyrStamp::Agent *agent)
{
    for (auto it = source.languages.cbegin(); it != source.languages.cend(); ++it) {
        const QMap<QString, QString> given = expectedFor(*agent, it.key());
        for (auto entry = it->cbegin(); entry != it->cend(); ++entry) {
            if (!given.contains(entry.key()))
                agent->languages[it.key()].insert(entry.key(), entry.value());
        }
    }
}

// What the build record of the build at bundle (its resources) says against the partner data
// given and the gate: another source or partner data, files changed, a step asked for and
// not taken or failed, a stamped language gone.
void recordDifferences(const QString &bundle, const QString &resources,
                       const EVyrStamp::Agent &given, const EVyrBuildRecord &record,
                       const EVyrStampVerify::Gate &gate, Differences *problems)
{
    QString error;
    const auto fails = [&](const QString &key, const QString &expected, const QString &actual,
                           const QString &message) {
        problems->append({QString(), key, expected, actual, QStringLiteral("record"), message});
    };
    const QString recordPath = EVyrBuildRecord::pathFor(bundle);
    if (!gate.sourceDigest.isEmpty() && record.sourceDigest != gate.sourceDigest)
        fails(QStringLiteral("source"), gate.sourceDigest, record.sourceDigest,
              bundle + QLatin1String(": made from another source than the one given (by ")
                  + recordPath + QLatin1String("): make it again from that source"));
    if (record.partnerDigest != EVyrBuildRecord::partnerDigestOf(given))
        fails(QStringLiteral("partner"), EVyrBuildRecord::partnerDigestOf(given),
              record.partnerDigest,
              bundle + QLatin1String(": made with other partner data than the list gives (by ")
                  + recordPath + QLatin1String("): make it again"));
    // A build the batch left unsigned is signed afterwards, which changes its files: only one
    // the batch finished itself must be as it was made (its agent files are checked above).
    if (!record.signIdentity.isEmpty()
        && EVyrBuildRecord::treeDigest(bundle, &error) != record.copyDigest)
        fails(QStringLiteral("files"), record.copyDigest, QString(),
              bundle + QLatin1String(": its files changed since it was made (by ") + recordPath
                  + QLatin1String("): make it again"));
    // A step its run was asked to take and its record does not have: the record was edited, or
    // the build is not what the run made.
    if (!record.asked.identity.isEmpty() && record.signIdentity.isEmpty())
        fails(QStringLiteral("signed"), record.asked.identity, QString(),
              bundle + QLatin1String(": its run was asked to sign it, and its record ") + recordPath
                  + QLatin1String(" has no signing step: make it again"));
    if (record.asked.dmg && record.diskImage.isEmpty())
        fails(QStringLiteral("diskImage"), QStringLiteral("made"), QString(),
              bundle + QLatin1String(": its run was asked for a disk image, and its record ")
                  + recordPath + QLatin1String(" has no disk image step: make it again"));
    if (!record.signIdentity.isEmpty() && record.signVerdict != QLatin1String("ok"))
        fails(QStringLiteral("signed"), QStringLiteral("ok"), record.signVerdict,
              bundle + QLatin1String(": its signature did not verify when it was made"));
    if (!record.notaryStatus.isEmpty() && record.notaryStatus != QLatin1String("Accepted"))
        fails(QStringLiteral("notarized"), QStringLiteral("Accepted"), record.notaryStatus,
              bundle + QLatin1String(": the notary service answered ") + record.notaryStatus);
    if (!record.notaryStatus.isEmpty() && !record.stapled)
        fails(QStringLiteral("stapled"), QStringLiteral("true"), QStringLiteral("false"),
              bundle + QLatin1String(": notarized, but the ticket is not stapled"));
    // A language its record says was stamped is there still, whatever the seal allows.
    for (const QString &code : std::as_const(record.languages)) {
        if (!EVyrBundle::hasLanguageFolder(resources, code))
            fails(EVyrLanguages::folderNameOf(code), QStringLiteral("present"),
                  QStringLiteral("missing"),
                  EVyrLanguages::folderPath(resources, code)
                      + QLatin1String(": the language folder was stamped, and is gone: make the "
                                      "build again"));
    }
}

} // namespace

Differences EVyrStampVerify::languageDifferences(const QString &resources, const QString &code,
                                                 const EVyrStamp::Agent &agent,
                                                 const EVyrStamp::Options &options)
{
    Differences problems;
    const QMap<QString, QString> expected = expectedFor(agent, code);
    moduleDifferences(resources, code, expected, options, &problems);
    appleDifferences(resources, EVyrLanguages::folderNameOf(code), expected, true, &problems);
    return problems;
}

Differences EVyrStampVerify::differences(const QString &resources, const EVyrStamp::Agent &agent,
                                         const EVyrStamp::Options &options)
{
    Differences problems;
    const QStringList codes =
        options.languages.isEmpty() ? EVyrBundle::codesWithFolder(resources) : options.languages;
    if (codes.isEmpty())
        return {{QString(), QString(), QString(), QString(), QStringLiteral("module"),
                 resources + QLatin1String(": no language folder of the module's table")}};
    for (const QString &code : codes)
        problems += languageDifferences(resources, code, agent, options);
    // The folders Apple reads that the module never does (en-US.lproj, EN.lproj, Base.lproj):
    // no reserved key of another partner's there. (Table folders left out by --lang stay out.)
    // And the file outside the language folders, which Apple reads for a language without one.
    for (const QString &folder : QStringList {QString()} + EVyrBundle::appleOnlyFolders(resources))
        appleDifferences(resources, folder, agent.all, false, &problems);
    // The seal on disk, the whole of it: every file it lists, and none it does not.
    const EVyrSeal seal = EVyrSeal::ofResources(resources);
    for (const EVyrSeal::Break &broken : seal.brokenFiles())
        problems.append({QFileInfo(broken.path).dir().dirName(), QFileInfo(broken.path).fileName(),
                         EVyrSeal::stateName(EVyrSeal::Sealed), EVyrSeal::stateName(broken.state),
                         QStringLiteral("seal"),
                         broken.path + QLatin1String(": ") + EVyrSeal::stateName(broken.state)
                             + QLatin1String(" against the signature seal ") + seal.sealPath()
                             + QLatin1String(" (") + broken.why
                             + QLatin1String("): sign the build again")});
    return problems;
}

Differences EVyrStampVerify::buildDifferences(const QString &bundle, const EVyrStamp::Agent &given,
                                              const EVyrStamp::Options &asked, const Gate &gate)
{
    QString resources;
    QString error;
    if (!EVyrBundle::locate(bundle, EVyrBundle::AnyFolder, &resources, &error))
        return {{QString(), QString(), QString(), QString(), QStringLiteral("module"), error}};
    EVyrBuildRecord record;
    const bool recorded = EVyrBuildRecord::read(bundle, &record, &error);
    Differences problems;
    const auto fails = [&](const QString &key, const QString &expected, const QString &actual,
                           const QString &message) {
        problems.append({QString(), key, expected, actual, QStringLiteral("record"), message});
    };
    // A build is read as it was made: with the languages and --merge of its run.
    EVyrStamp::Options options = asked;
    EVyrStamp::Agent agent = given;
    if (recorded)
        madeWith(bundle, record, &options, &problems);
    if (options.merge) {
        const EVyrStamp::Agent source = !gate.source.isEmpty() ? sourceAgent(gate.source)
            : recorded                                         ? record.sourceAgent
                                                               : EVyrStamp::Agent();
        if (gate.source.isEmpty() && !recorded)
            fails(QStringLiteral("merge"), QString(), QString(),
                  bundle
                      + QLatin1String(": made with --merge, and what it kept of its source "
                                      "cannot be told: give --source"));
        mergedInto(source, &agent);
    }
    problems += differences(resources, agent, options);
    if (!recorded && (gate.requireRecord || !gate.sourceDigest.isEmpty()))
        fails(EVyrBuildRecord::pathFor(bundle), QString(), QString(), error);
    // The source's own entries, as the source given says, else as the record says.
    if (!gate.source.isEmpty())
        foreignDifferences(resources, agent, sourceKeys(gate.source), &problems);
    else if (recorded && !record.sourceKeys.isEmpty())
        foreignDifferences(resources, agent, record.sourceKeys, &problems);
    // What the files show of the signature, notarization and disk image, record or none.
    EVyrStampShipped::check(bundle, resources, recorded ? &record : nullptr, gate, &problems);
    if (!recorded)
        return problems;
    recordDifferences(bundle, resources, given, record, gate, &problems);
    return problems;
}

QMap<QString, QStringList> EVyrStampVerify::sourceKeys(const QString &bundle)
{
    QMap<QString, QStringList> keys;
    QString resources;
    QString error;
    if (!EVyrBundle::locate(bundle, EVyrBundle::AnyFolder, &resources, &error))
        return keys;
    for (const QString &folder : appleFolders(resources)) {
        const QString path = agentFileIn(resources, folder);
        const QStringList own = ownKeysOf(path);
        if (!own.isEmpty())
            keys.insert(QDir(resources).relativeFilePath(path), own);
    }
    return keys;
}

EVyrStamp::Agent EVyrStampVerify::sourceAgent(const QString &bundle)
{
    EVyrStamp::Agent agent;
    QString resources;
    QString error;
    if (!EVyrBundle::locate(bundle, EVyrBundle::AnyFolder, &resources, &error))
        return agent;
    for (const QString &code : EVyrBundle::codesWithFolder(resources)) {
        EVyrMacDealer dealer(resources);
        if (!dealer.setLanguageChange(code))
            continue;
        const std::shared_ptr<const EVyrAgentData> data = dealer.snapshot();
        for (const QString &key : EVyrAgentSchema::keys()) {
            const QString value = data->valueOf(key);
            if (!emptyValue(key, value))
                agent.languages[code].insert(key, value);
        }
    }
    return agent;
}

QStringList EVyrStampVerify::messages(const Differences &differences)
{
    QStringList messages;
    for (const Difference &difference : differences)
        messages << difference.message;
    return messages;
}

QJsonArray EVyrStampVerify::toJson(const Differences &differences)
{
    QJsonArray array;
    for (const Difference &difference : differences)
        array.append(QJsonObject {{QStringLiteral("folder"), difference.folder},
                                  {QStringLiteral("key"), difference.key},
                                  {QStringLiteral("expected"), difference.expected},
                                  {QStringLiteral("actual"), difference.actual},
                                  {QStringLiteral("reading"), difference.reading},
                                  {QStringLiteral("message"), difference.message}});
    return array;
}
