#include "evyrinspection.h"

#include "evyragentlint.h"
#include "evyragentschema.h"
#include "evyrbundle.h"
#include "evyrdatacenter.h"
#include "evyrfolderfindings.h"
#include "evyrhostconfig.h"
#include "evyrhostconfiguration.h"
#include "evyrlanguages.h"
#include "evyrlinkkinds.h"
#include "evyrmacdealer.h"
#include "evyrsafefile.h"
#include "evyrseal.h"
#include "evyrsortedentries.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <future>
#include <utility>

namespace {

// Each link kind with a key, by its name (LinkInstalled, ...), in the schema's order, with
// what answer gives it.
template<typename Answer>
EVyrInspection::Entries linksOf(Answer &&answer)
{
    EVyrInspection::Entries links;
    links.reserve(EVyrAgentSchema::linkCount);
    for (const EVyrAgentField field : EVyrAgentSchema::links) {
        const EVyrAgentKey &link = EVyrAgentSchema::row(field);
        links.append({QString(link.name), answer(link.linkKind)});
    }
    return links;
}

using Finding = EVyrInspection::Finding;
using Findings = EVyrInspection::Findings;

// An agent file's lint, from one read of it, and how it was found.
struct Lint
{
    EVyrSafeFile::Status status = EVyrSafeFile::Missing;
    QVector<EVyrAgentLint::Finding> findings;
};

// Works on its argument and on locals, and returns its result by value, because inspect() may run
// it on another thread while the dealer reads the same path.
Lint lintOf(const QString &path)
{
    QByteArray bytes;
    const EVyrSafeFile::Outcome outcome = EVyrSafeFile::readBytes(path, &bytes);
    Lint lint;
    lint.status = outcome.status;
    // A file that was read is linted, one that is there but cannot be read gives a single finding
    // with the reason, and a missing one gives none: its status alone lets the folder findings
    // report it.
    if (outcome.ok())
        lint.findings = EVyrAgentLint::lintBytes(bytes);
    else if (outcome.status != EVyrSafeFile::Missing)
        lint.findings = {EVyrAgentLint::openFinding(outcome)};
    return lint;
}

// An agent file that is not the one the bundle's signature sealed.
Finding sealFinding(const QString &file, EVyrSeal::State state, const QString &sealPath)
{
    // Whatever is neither Modified nor Added is worded as gone, so the caller has to keep Sealed
    // files and unsigned bundles away from here, as the check in inspect() does.
    const QString what = state == EVyrSeal::Modified
        ? QStringLiteral("changed since the bundle was signed")
        : state == EVyrSeal::Added ? QStringLiteral("added since the bundle was signed")
                                   : QStringLiteral("gone since the bundle was signed");
    return EVyrInspection::makeFinding(
        file, EVyrAgentLint::Error, QStringLiteral("seal-broken"),
        QLatin1String("the agent file is ") + what + QLatin1String(" (")
            + EVyrSeal::stateName(state) + QLatin1String(" against ") + sealPath
            + QLatin1String(
                "), so the signature no longer verifies: sign the bundle again, and for "
                "a distributed app notarize and staple it again (this compares the "
                "seal's hashes only; codesign --verify on a Mac checks the "
                "signature)"));
}

} // namespace

Finding EVyrInspection::makeFinding(const QString &file, EVyrAgentLint::Severity severity,
                                    const QString &code, const QString &message)
{
    // The line is not set here: both report writers leave the line out unless it is above zero.
    Finding finding;
    finding.file = file;
    finding.severity = severity;
    finding.code = code;
    finding.message = message;
    return finding;
}

Findings EVyrInspection::withFile(const QString &file, const QVector<EVyrAgentLint::Finding> &lint)
{
    Findings findings;
    findings.reserve(lint.size());
    // The braces fill the base part from the lint finding and then the one member Finding adds, so
    // the line and both readings are carried over with the rest.
    for (const EVyrAgentLint::Finding &finding : lint)
        findings.append({finding, file});
    return findings;
}

bool EVyrInspection::resolveResources(const QString &path, QString *resources, QString *error)
{
    return EVyrBundle::locate(path, EVyrBundle::AnyFolder, resources, error);
}

bool EVyrInspection::loadConfiguration(const QString &path, QVariantMap *configuration,
                                       Findings *findings, QString *error)
{
    // Held apart until the load has succeeded: on failure the caller's findings stay as they were,
    // and on success these are added after whatever the list already holds.
    QVector<EVyrAgentLint::Finding> kinds;
    if (!EVyrHostConfig::load(path, configuration, &kinds, error))
        return false;
    *findings += withFile(path, kinds);
    return true;
}

namespace {

// What the data center, initialized with configuration, answers in the language code, whose
// dealer's answers are in language; customKeys sorted.
EVyrInspection::DataCenterReport dataCenterOf(const QString &resources,
                                              const QVariantMap &configuration, const QString &code,
                                              const EVyrInspection::LanguageReport &language,
                                              const QStringList &customKeys)
{
    EVyrDataCenter center(resources);
    center.initData(configuration);
    center.setLanguageChange(code);
    EVyrInspection::DataCenterReport answers;
    answers.agentApplies = center.hasAgentInfo() && language.agent.read;
    answers.links = linksOf([&](int kind) { return center.getLinkAddress(kind, QString()); });
    // The custom keys and the extra keys, both sorted: merged in one pass.
    answers.otherLinks.reserve(customKeys.size() + language.extras.size());
    auto custom = customKeys.cbegin();
    auto extra = language.extras.cbegin();
    while (custom != customKeys.cend() || extra != language.extras.cend()) {
        QString key;
        if (extra == language.extras.cend()
            || (custom != customKeys.cend() && *custom < extra->first)) {
            key = *custom++;
        } else {
            if (custom != customKeys.cend() && *custom == extra->first)
                ++custom;
            key = (extra++)->first;
        }
        const QString address = center.getLinkAddress(EVyrLinkKinds::Other, key);
        answers.otherLinks.append({key, address});
    }
    answers.pid = center.getPid();
    answers.homeAddressForAboutShow = center.getHomeAddressForAboutShow();
    return answers;
}

// The bundle's findings beside its languages': the configuration's, the folders', the seal's
// (the agent files it was not reported for in inspected languages, in sealReported).
void bundleFindings(const QString &resources, const EVyrInspection::Options &options,
                    const QHash<QString, EVyrSafeFile::Status> &inspected, const EVyrSeal &seal,
                    const QSet<QString> &sealReported, EVyrInspection::Report *report)
{
    // Folders the module looks for but finds no agent file in, and folders it never reads.
    report->findings = options.configurationFindings;
    report->findings += EVyrFolderFindings::find(resources, options.languages, inspected);
    // The seal's other agent files that break it: another folder's, or a sealed folder's gone.
    for (const auto &broken : seal.brokenAgentFiles(resources)) {
        if (!sealReported.contains(broken.first))
            report->findings.append(sealFinding(broken.first, broken.second, seal.sealPath()));
    }
    if (!seal.unreadReason().isEmpty())
        report->findings.append(EVyrInspection::makeFinding(
            seal.sealPath(), EVyrAgentLint::Error, QStringLiteral("seal-unread"),
            QLatin1String("the signature seal is a property list ") + seal.unreadReason()
                + QLatin1String(": the tools do not read it, so the agent files are checked "
                                "against no seal; sign the bundle again")));
    else if (!seal.isSigned())
        report->findings.append(EVyrInspection::makeFinding(
            resources, EVyrAgentLint::Note, QStringLiteral("unsigned"),
            QLatin1String("the bundle has no signature seal (") + seal.sealPath()
                + QLatin1String("): sign it before it ships, and notarize it where it is "
                                "distributed")));
}

} // namespace

EVyrInspection::Report EVyrInspection::inspect(const QString &resources, const Options &options)
{
    EVyrMacDealer probe(resources);
    Report report;
    report.resources = resources;
    report.version = options.version;
    report.languagesPresent = probe.getLanguageList();
    const QStringList languages =
        options.languages.isEmpty() ? report.languagesPresent : options.languages;
    // Sorted, as a QVariantMap's keys are.
    const QStringList customKeys =
        EVyrHostConfiguration::read(options.configuration).customLinkParameters.keys();

    QHash<QString, EVyrSafeFile::Status> inspected;
    const EVyrSeal seal = EVyrSeal::ofResources(resources);
    QSet<QString> sealReported;
    for (const QString &code : languages) {
        // Each language as a host that starts in it sees it: a fresh dealer, so the channel
        // carried over from another language plays no part.
        EVyrMacDealer dealer(resources);
        dealer.setVersion(options.version);
        LanguageReport language;
        language.code = code;
        language.folder = EVyrLanguages::folderNameOf(code);
        language.file = dealer.agentFilePath(code);
        // The lint reads the file once, on its own, beside the dealer: a file of millions of
        // keys is reported in about the time the longer of the two takes. A file that is there
        // but cannot be read says why; a missing one is a folder finding below. (Run at get()
        // when no thread can be started.)
        std::future<Lint> lint = std::async(std::launch::async | std::launch::deferred,
                                            [file = language.file] { return lintOf(file); });
        dealer.setLanguageChange(code);
        language.agent = dealer.record(false);
        language.links = linksOf([&](int kind) { return dealer.getLinkAddress(kind, QString()); });
        language.extras = EVyrSortedEntries::of(dealer);
        // Without a version the dealer's LinkOther address of an extra key is its value.
        language.otherLinks = language.extras;
        if (!options.version.isEmpty()) {
            for (auto &entry : language.otherLinks)
                entry.second = dealer.getLinkAddress(EVyrLinkKinds::Other, entry.first);
        }
        const Lint linted = lint.get();
        inspected.insert(code, linted.status);
        language.findings = withFile(language.file, linted.findings);
        const EVyrSeal::State sealState = seal.stateOf(language.file);
        language.seal = EVyrSeal::stateName(sealState);
        if (seal.breaks(language.file)) {
            language.findings.append(sealFinding(language.file, sealState, seal.sealPath()));
            sealReported.insert(QFileInfo(language.file).absoluteFilePath());
        }

        if (options.hasConfiguration) {
            language.hasDataCenter = true;
            language.dataCenter =
                dataCenterOf(resources, options.configuration, code, language, customKeys);
        }
        report.languages.append(std::move(language));
    }

    bundleFindings(resources, options, inspected, seal, sealReported, &report);
    return report;
}

EVyrInspection::Findings EVyrInspection::Report::allFindings() const
{
    // A new list is built at each call, the languages' findings first and the bundle's own after
    // them.
    Findings all;
    for (const LanguageReport &language : languages)
        all += language.findings;
    all += findings;
    return all;
}

bool EVyrInspection::Report::failsStrict() const
{
    // Whatever is not a Note counts, and the search ends at the first such finding; a report
    // without findings passes.
    const auto fails = [](const Finding &finding) {
        return finding.severity != EVyrAgentLint::Note;
    };
    return std::any_of(findings.cbegin(), findings.cend(), fails)
        || std::any_of(languages.cbegin(), languages.cend(), [&fails](const LanguageReport &l) {
               return std::any_of(l.findings.cbegin(), l.findings.cend(), fails);
           });
}
