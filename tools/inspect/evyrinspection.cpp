#include "evyrinspection.h"

#include "evyragentlint.h"
#include "evyrdatacenter.h"
#include "evyrentryscanner.h"
#include "evyrlinkkinds.h"
#include "evyrmacdealer.h"
#include "evyrsafefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <algorithm>
#include <future>
#include <utility>

namespace {

const QLatin1String linkAddressKey("VYR_Link_Address");
const QLatin1String shortVersionKey("ShortVersion");
const QLatin1String aboutKey("AboutUrlDisplayString");
const QLatin1String pidTableKey("Language2Pid_ConversionTable");
const QLatin1String customLinksKey("Custom_Link_Parameters");

QString linkName(int type)
{
    return QString::fromLatin1(EVyrLinkKinds::name(type));
}

using Finding = EVyrInspection::Finding;
using Findings = EVyrInspection::Findings;

Finding makeFinding(const QString &file, EVyrAgentLint::Severity severity, const QString &code,
                    const QString &message)
{
    Finding finding;
    finding.file = file;
    finding.severity = severity;
    finding.code = code;
    finding.message = message;
    return finding;
}

Findings withFile(const QString &file, const QVector<EVyrAgentLint::Finding> &lint)
{
    Findings findings;
    findings.reserve(lint.size());
    for (const EVyrAgentLint::Finding &finding : lint)
        findings.append({finding, file});
    return findings;
}

// Whether something stands where an agent file belongs, without opening anything that blocks.
EVyrSafeFile::Status agentFileStatus(const QString &path)
{
    return EVyrSafeFile::probe(path).status;
}

QString codeOfFolder(EVyrMacDealer &dealer, const QString &tableFolder)
{
    for (const QString &code : dealer.languageCodes()) {
        if (dealer.getTransitionLang(code) == tableFolder)
            return code;
    }
    return QString();
}

// Whether two paths name one folder: on a case-insensitive volume (macOS's default) "en.lproj"
// names "EN.lproj".
bool sameFolder(const QString &a, const QString &b)
{
#ifdef Q_OS_UNIX
    struct stat first;
    struct stat second;
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
#else
    return QFileInfo(a).canonicalFilePath() == QFileInfo(b).canonicalFilePath();
#endif
}

// A language folder named like a table folder but for letter case: the module opens the table
// name, which finds this folder only where the volume ignores letter case.
Finding caseVariantFinding(const QString &resources, const QString &folder,
                           const QString &tableFolder)
{
    const QString wanted = tableFolder + QLatin1String(".lproj");
    const bool readHere =
        sameFolder(resources + QLatin1Char('/') + wanted, resources + QLatin1Char('/') + folder);
    return makeFinding(
        resources + QLatin1Char('/') + folder, EVyrAgentLint::Warning,
        QStringLiteral("case-variant"),
        readHere ? QLatin1String("read as ") + wanted
                + QLatin1String(" only because this volume ignores letter case; on a "
                                "case-sensitive volume the module finds nothing here: rename it "
                                "to ")
                + wanted
                 : QLatin1String("the module looks for ") + wanted
                + QLatin1String(" and letter case counts on this volume, so it never reads this "
                                "folder: rename it to ")
                + wanted);
}

// The table folder a folder name most likely means: sv for se, pt-BR for pt, zh_CN for
// zh-Hans, a region dropped, an old English name ("German"). Empty when none fits.
QString likelyFolder(EVyrMacDealer &dealer, const QString &name)
{
    static const QHash<QString, QString> names {
        {QStringLiteral("sv"), QStringLiteral("se")},
        {QStringLiteral("cs"), QStringLiteral("cz")},
        {QStringLiteral("english"), QStringLiteral("en")},
        {QStringLiteral("french"), QStringLiteral("fr")},
        {QStringLiteral("german"), QStringLiteral("de")},
        {QStringLiteral("japanese"), QStringLiteral("ja")},
        {QStringLiteral("spanish"), QStringLiteral("es")},
        {QStringLiteral("italian"), QStringLiteral("it")},
        {QStringLiteral("dutch"), QStringLiteral("nl")},
    };
    const QString lower = name.toLower();
    if (lower.startsWith(QLatin1String("zh"))) {
        for (const char *traditional : {"hant", "tw", "hk", "mo"}) {
            if (lower.contains(QLatin1String(traditional)))
                return QStringLiteral("zh-Hant");
        }
        return QStringLiteral("zh-Hans");
    }
    const QString base = lower.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    const QString mapped = names.value(base, base);
    for (const QString &code : dealer.languageCodes()) {
        if (dealer.getTransitionLang(code) == mapped)
            return mapped;
    }
    return QString();
}

// Reserved keys the module would read from a file, were it in a table folder.
QStringList reservedKeysIn(const QString &path)
{
    QString text;
    QStringList keys;
    if (!EVyrSafeFile::readText(path, &text).ok())
        return keys;
    const QStringList reserved = EVyrMacDealer::reservedKeys();
    EVyrEntryScanner scanner(text);
    QStringView key;
    QStringView value;
    while (scanner.nextEntry(&key, &value)) {
        const QString name = key.toString();
        if (reserved.contains(name) && !keys.contains(name))
            keys.append(name);
    }
    return keys;
}

// A folder the module never reads that holds an InfoPlist.strings: a note, with the folder it
// may have meant; a warning when the file holds agent keys that are then never read.
Finding unknownFolderFinding(EVyrMacDealer &dealer, const QString &folderPath, const QString &name,
                             const QString &agentFile)
{
    const QString likely = likelyFolder(dealer, name);
    const QStringList agentKeys = reservedKeysIn(agentFile);
    QString message = name == QLatin1String("Base")
        ? QStringLiteral("Base.lproj holds the development language's resources: the module "
                         "never reads it")
        : QStringLiteral("not a folder of the module's language table: the module never reads it");
    if (!likely.isEmpty())
        message += QLatin1String("; did you mean ") + likely + QLatin1String(".lproj?");
    if (!agentKeys.isEmpty())
        message += QLatin1String(" Its agent entries (") + agentKeys.join(QLatin1String(", "))
            + QLatin1String(") are never read: move them to a folder of the table");
    return makeFinding(folderPath,
                       agentKeys.isEmpty() ? EVyrAgentLint::Note : EVyrAgentLint::Warning,
                       QStringLiteral("unknown-folder"), message);
}

// What the data center makes of a configuration value: its text.
QString centerText(const QJsonValue &value)
{
    return value.toVariant().toString();
}

QString kindName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("null");
    }
}

// A value of the wrong kind: what the data center reads instead, as a finding.
Finding kindFinding(const QString &file, const QString &where, const QJsonValue &value,
                    const QString &wanted, const QString &reads)
{
    return makeFinding(file, EVyrAgentLint::Warning, QStringLiteral("config-kind"),
                       where + QLatin1String(" is ") + kindName(value) + QLatin1String(", not ")
                           + wanted + QLatin1String(": the data center reads ")
                           + (reads.isEmpty() ? QStringLiteral("an empty value")
                                              : QLatin1Char('"') + reads + QLatin1Char('"'))
                           + QLatin1String(" for it; write ") + wanted);
}

void checkScalar(const QString &file, const QJsonObject &object, QLatin1String key,
                 bool numbersAllowed, Findings *findings)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isString() || (numbersAllowed && value.isDouble()))
        return;
    findings->append(kindFinding(file, QLatin1Char('"') + key + QLatin1Char('"'), value,
                                 numbersAllowed ? QStringLiteral("a string or a number")
                                                : QStringLiteral("a string"),
                                 centerText(value)));
}

void checkTable(const QString &file, const QJsonObject &object, QLatin1String key,
                bool numbersAllowed, Findings *findings)
{
    const QJsonValue table = object.value(key);
    if (table.isUndefined())
        return;
    if (!table.isObject()) {
        findings->append(kindFinding(file, QLatin1Char('"') + key + QLatin1Char('"'), table,
                                     QStringLiteral("an object"), QString()));
        return;
    }
    const QJsonObject entries = table.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.value().isString() || (numbersAllowed && it.value().isDouble()))
            continue;
        findings->append(kindFinding(
            file,
            QLatin1Char('"') + key + QLatin1String("\" entry \"") + it.key() + QLatin1Char('"'),
            it.value(),
            numbersAllowed ? QStringLiteral("a string or a number") : QStringLiteral("a string"),
            centerText(it.value())));
    }
}

} // namespace

bool EVyrInspection::resolveResources(const QString &path, QString *resources, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = path + QLatin1String(": no such file or directory");
        return false;
    }
    if (!info.isDir() || !info.isReadable()) {
        *error = path + QLatin1String(": not a readable folder");
        return false;
    }
    const QDir dir(info.absoluteFilePath());
    for (const QString &candidate :
         {QStringLiteral("Contents/Resources"), QStringLiteral("Resources")}) {
        if (QFileInfo(dir.filePath(candidate)).isDir()) {
            *resources = QDir::cleanPath(dir.filePath(candidate));
            return true;
        }
    }
    if (info.fileName().endsWith(QLatin1String(".app"))
        || info.fileName() == QLatin1String("Contents")) {
        *error = path + QLatin1String(": the bundle has no Resources folder");
        return false;
    }
    *resources = QDir::cleanPath(dir.absolutePath());
    return true;
}

bool EVyrInspection::loadConfiguration(const QString &path, QVariantMap *configuration,
                                       Findings *findings, QString *error)
{
    // Read as the module reads its files: a pipe or a device here must not hang the tool.
    QFile file;
    const EVyrSafeFile::Outcome outcome = EVyrSafeFile::open(path, &file);
    if (!outcome.ok()) {
        *error = path + QLatin1String(": ") + EVyrSafeFile::describe(outcome);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = path + QLatin1String(": invalid JSON at offset ")
            + QString::number(parseError.offset) + QLatin1String(": ") + parseError.errorString();
        return false;
    }
    if (!document.isObject()) {
        *error = path
            + QLatin1String(": not a JSON object (the configuration is one object of "
                            "the five keys)");
        return false;
    }
    const QJsonObject object = document.object();
    checkScalar(path, object, linkAddressKey, false, findings);
    checkScalar(path, object, shortVersionKey, true, findings);
    checkTable(path, object, aboutKey, false, findings);
    checkTable(path, object, pidTableKey, true, findings);
    checkTable(path, object, customLinksKey, false, findings);
    *configuration = object.toVariantMap();
    return true;
}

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
    const QStringList customKeys = options.configuration.value(customLinksKey).toMap().keys();

    for (const QString &code : languages) {
        // Each language as a host that starts in it sees it: a fresh dealer, so the channel
        // carried over from another language plays no part.
        EVyrMacDealer dealer(resources);
        dealer.setVersion(options.version);
        LanguageReport language;
        language.code = code;
        language.folder = dealer.getTransitionLang(code) + QLatin1String(".lproj");
        language.file = dealer.agentFilePath(code);
        // The lint reads the file on its own, beside the dealer: a file of millions of keys is
        // reported in about the time the longer of the two takes. A file that is there but
        // cannot be read says why; a missing one is a folder finding below.
        std::future<QVector<EVyrAgentLint::Finding>> lint;
        if (agentFileStatus(language.file) != EVyrSafeFile::Missing) {
            // (Run at get() when no thread can be started.)
            lint = std::async(std::launch::async | std::launch::deferred,
                              [file = language.file] { return EVyrAgentLint::lintFile(file); });
        }
        language.read = dealer.setLanguageChange(code);
        language.hasAgent = dealer.hasAgentInfo();
        language.channel = dealer.getChannel();
        language.mainPid = dealer.getMainPID();
        language.pid = dealer.getPID();
        language.homeString = dealer.getHomeAddressForAboutShow();
        for (int type = EVyrLinkKinds::Installed; type < EVyrLinkKinds::Other; ++type)
            language.links.append({linkName(type), dealer.getLinkAddress(type, QString())});
        language.extras = dealer.sortedExtraEntries();
        // Without a version the dealer's LinkOther address of an extra key is its value.
        language.otherLinks = language.extras;
        if (!options.version.isEmpty()) {
            for (auto &entry : language.otherLinks)
                entry.second = dealer.getLinkAddress(EVyrLinkKinds::Other, entry.first);
        }
        if (lint.valid())
            language.findings = withFile(language.file, lint.get());

        if (options.hasConfiguration) {
            EVyrDataCenter center(resources);
            center.initData(options.configuration);
            center.setLanguageChange(code);
            DataCenterReport &answers = language.dataCenter;
            language.hasDataCenter = true;
            answers.agentApplies = center.hasAgentInfo() && language.read;
            for (int type = EVyrLinkKinds::Installed; type < EVyrLinkKinds::Other; ++type)
                answers.links.append({linkName(type), center.getLinkAddress(type, QString())});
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
        }
        report.languages.append(std::move(language));
    }

    // Folders the module looks for but finds no agent file in, and folders it never reads.
    report.findings = options.configurationFindings;
    const QStringList codes = probe.languageCodes();
    bool anyTableFolder = false;
    for (const QString &code : codes) {
        anyTableFolder |= QFileInfo(resources + QLatin1Char('/') + probe.getTransitionLang(code)
                                    + QLatin1String(".lproj"))
                              .isDir();
    }
    if (!anyTableFolder) {
        report.findings.append(makeFinding(
            resources, EVyrAgentLint::Error, QStringLiteral("no-language-folder"),
            QStringLiteral("no language folder of the module's table (en.lproj, zh-Hans.lproj, "
                           "...) here, so the module finds no agent data at all: give the .app "
                           "bundle, its Contents folder or its Resources folder")));
    }
    const QStringList folders = QDir(resources).entryList(
        {QStringLiteral("*.lproj")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &folder : folders) {
        const QString folderPath = resources + QLatin1Char('/') + folder;
        const QString name = folder.chopped(6);
        QString code;
        QString caseVariantOf; // the table folder this one matches but for letter case
        for (const QString &candidate : codes) {
            const QString tableFolder = probe.getTransitionLang(candidate);
            if (tableFolder == name)
                code = candidate;
            else if (tableFolder.compare(name, Qt::CaseInsensitive) == 0)
                caseVariantOf = tableFolder;
        }
        if (!caseVariantOf.isEmpty()) {
            if (!options.languages.isEmpty()
                && !options.languages.contains(codeOfFolder(probe, caseVariantOf)))
                continue;
            report.findings.append(caseVariantFinding(resources, folder, caseVariantOf));
            continue;
        }
        if (!options.languages.isEmpty() && !options.languages.contains(code))
            continue;
        const QString agentFile = folderPath + QLatin1String("/InfoPlist.strings");
        const EVyrSafeFile::Outcome agentProbe = EVyrSafeFile::probe(agentFile);
        const bool hasAgentFile = agentProbe.status != EVyrSafeFile::Missing;
        if (!code.isEmpty() && hasAgentFile && !agentProbe.ok() && !languages.contains(code)) {
            // Something the module cannot read stands where the agent file should (a pipe, a
            // device, a link to nothing, a huge file): getLanguageList leaves the language
            // out, so no language above reported it.
            report.findings += withFile(agentFile, {EVyrAgentLint::openFinding(agentProbe)});
        } else if (!code.isEmpty() && !hasAgentFile) {
            report.findings.append(makeFinding(
                folderPath, EVyrAgentLint::Note, QStringLiteral("no-agent-file"),
                QLatin1String("no InfoPlist.strings here: language ") + code
                    + QLatin1String(" has no agent data, and getLanguageList does not list it")));
        } else if (code.isEmpty() && hasAgentFile) {
            report.findings.append(unknownFolderFinding(probe, folderPath, name, agentFile));
        }
    }
    return report;
}

EVyrInspection::Findings EVyrInspection::Report::allFindings() const
{
    Findings all;
    for (const LanguageReport &language : languages)
        all += language.findings;
    all += findings;
    return all;
}

bool EVyrInspection::Report::failsStrict() const
{
    const auto fails = [](const Finding &finding) {
        return finding.severity != EVyrAgentLint::Note;
    };
    return std::any_of(findings.cbegin(), findings.cend(), fails)
        || std::any_of(languages.cbegin(), languages.cend(), [&fails](const LanguageReport &l) {
               return std::any_of(l.findings.cbegin(), l.findings.cend(), fails);
           });
}
