#include "evyrinspection.h"

#include "evyragentlint.h"
#include "evyrdatacenter.h"
#include "evyrinterface.h"
#include "evyrmacdealer.h"
#include "evyrsafefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaEnum>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <algorithm>
#include <utility>

namespace {

const QLatin1String linkAddressKey("VYR_Link_Address");
const QLatin1String shortVersionKey("ShortVersion");
const QLatin1String aboutKey("AboutUrlDisplayString");
const QLatin1String pidTableKey("Language2Pid_ConversionTable");
const QLatin1String customLinksKey("Custom_Link_Parameters");

QString linkName(int type)
{
    return QString::fromLatin1(QMetaEnum::fromType<EVyrInterface::LinkType>().valueToKey(type));
}

QJsonArray findingsJson(const QVector<EVyrAgentLint::Finding> &findings)
{
    QJsonArray array;
    for (const EVyrAgentLint::Finding &finding : findings) {
        array.append(QJsonObject {{QStringLiteral("line"), finding.line},
                                  {QStringLiteral("code"), finding.code},
                                  {QStringLiteral("message"), finding.message}});
    }
    return array;
}

QJsonObject bundleFinding(const QString &folder, const QString &code, const QString &message)
{
    return {{QStringLiteral("folder"), folder},
            {QStringLiteral("code"), code},
            {QStringLiteral("message"), message}};
}

// Whether something stands where an agent file belongs, without opening anything that blocks.
EVyrSafeFile::Status agentFileStatus(const QString &path)
{
    QFile file;
    return EVyrSafeFile::open(path, &file).status;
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
QJsonObject caseVariantFinding(const QString &resources, const QString &folder,
                               const QString &tableFolder)
{
    const QString wanted = tableFolder + QLatin1String(".lproj");
    const bool readHere =
        sameFolder(resources + QLatin1Char('/') + wanted, resources + QLatin1Char('/') + folder);
    return bundleFinding(
        folder, QStringLiteral("case-variant"),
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

bool isText(const QJsonValue &value)
{
    return value.isString();
}

bool isTextOrNumber(const QJsonValue &value)
{
    return value.isString() || value.isDouble();
}

// The value of key must be absent or of the kind the data center reads.
bool checkTable(const QJsonObject &object, QLatin1String key, bool numbersAllowed, QString *error)
{
    const QJsonValue table = object.value(key);
    if (table.isUndefined())
        return true;
    if (!table.isObject()) {
        *error = QLatin1String("\"") + key + QLatin1String("\" must be a JSON object");
        return false;
    }
    const QJsonObject entries = table.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!(numbersAllowed ? isTextOrNumber(it.value()) : isText(it.value()))) {
            *error = QLatin1String("\"") + key + QLatin1String("\" entry \"") + it.key()
                + QLatin1String(numbersAllowed ? "\" must be a string or a number"
                                               : "\" must be a string");
            return false;
        }
    }
    return true;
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
                                       QString *error)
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
        *error = path + QLatin1String(": the configuration must be a JSON object");
        return false;
    }
    const QJsonObject object = document.object();
    QString problem;
    const QJsonValue base = object.value(linkAddressKey);
    const QJsonValue version = object.value(shortVersionKey);
    if (!base.isUndefined() && !isText(base))
        problem = QLatin1String("\"") + linkAddressKey + QLatin1String("\" must be a string");
    else if (!version.isUndefined() && !isTextOrNumber(version))
        problem = QLatin1String("\"") + shortVersionKey
            + QLatin1String("\" must be a string or a number");
    if (problem.isEmpty() && checkTable(object, aboutKey, false, &problem)
        && checkTable(object, pidTableKey, true, &problem)
        && checkTable(object, customLinksKey, false, &problem)) {
        *configuration = object.toVariantMap();
        return true;
    }
    *error = path + QLatin1String(": ") + problem;
    return false;
}

QJsonObject EVyrInspection::inspect(const QString &resources, const Options &options)
{
    EVyrMacDealer probe(resources);
    const QStringList present = probe.getLanguageList();
    const QStringList languages = options.languages.isEmpty() ? present : options.languages;
    const QStringList customKeys = options.configuration.value(customLinksKey).toMap().keys();

    QJsonArray languageReports;
    for (const QString &code : languages) {
        // Each language as a host that starts in it sees it: a fresh dealer, so the channel
        // carried over from another language plays no part.
        EVyrMacDealer dealer(resources);
        dealer.setVersion(options.version);
        const QString file = dealer.agentFilePath(code);
        const bool read = dealer.setLanguageChange(code);

        QJsonObject links;
        for (int type = EVyrInterface::LinkInstalled; type < EVyrInterface::LinkOther; ++type)
            links.insert(linkName(type), dealer.getLinkAddress(type, QString()));
        QJsonObject extras;
        QJsonObject otherLinks;
        const QHash<QString, QString> extraEntries = dealer.extraEntries();
        for (auto it = extraEntries.cbegin(); it != extraEntries.cend(); ++it) {
            extras.insert(it.key(), it.value());
            otherLinks.insert(it.key(), dealer.getLinkAddress(EVyrInterface::LinkOther, it.key()));
        }

        QJsonObject report {
            {QStringLiteral("code"), code},
            {QStringLiteral("folder"), dealer.getTransitionLang(code) + QLatin1String(".lproj")},
            {QStringLiteral("file"), file},
            {QStringLiteral("read"), read},
            {QStringLiteral("hasAgent"), dealer.hasAgentInfo()},
            {QStringLiteral("channel"), dealer.getChannel()},
            {QStringLiteral("mainPid"), dealer.getMainPID()},
            {QStringLiteral("pid"), dealer.getPID()},
            {QStringLiteral("homeString"), dealer.getHomeAddressForAboutShow()},
            {QStringLiteral("links"), links},
            {QStringLiteral("otherLinks"), otherLinks},
            {QStringLiteral("extras"), extras},
            // A file that is there but cannot be read says why; a missing one is a folder
            // finding below.
            {QStringLiteral("findings"),
             read || agentFileStatus(file) != EVyrSafeFile::Missing
                 ? findingsJson(EVyrAgentLint::lintFile(file))
                 : QJsonArray()},
        };

        if (options.hasConfiguration) {
            EVyrDataCenter center(resources);
            center.initData(options.configuration);
            center.setLanguageChange(code);
            QJsonObject centerLinks;
            for (int type = EVyrInterface::LinkInstalled; type < EVyrInterface::LinkOther; ++type)
                centerLinks.insert(linkName(type), center.getLinkAddress(type, QString()));
            QStringList otherKeys = customKeys + extraEntries.keys();
            std::sort(otherKeys.begin(), otherKeys.end());
            otherKeys.erase(std::unique(otherKeys.begin(), otherKeys.end()), otherKeys.end());
            QJsonObject centerOther;
            for (const QString &key : std::as_const(otherKeys))
                centerOther.insert(key, center.getLinkAddress(EVyrInterface::LinkOther, key));
            report.insert(
                QStringLiteral("dataCenter"),
                QJsonObject {{QStringLiteral("agentApplies"), center.hasAgentInfo() && read},
                             {QStringLiteral("links"), centerLinks},
                             {QStringLiteral("otherLinks"), centerOther},
                             {QStringLiteral("pid"), center.getPid()},
                             {QStringLiteral("homeAddressForAboutShow"),
                              center.getHomeAddressForAboutShow()}});
        }
        languageReports.append(report);
    }

    // Folders the module looks for but finds no agent file in, and folders it never reads.
    QJsonArray bundleFindings;
    const QStringList codes = probe.languageCodes();
    const QStringList folders = QDir(resources).entryList(
        {QStringLiteral("*.lproj")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &folder : folders) {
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
            bundleFindings.append(caseVariantFinding(resources, folder, caseVariantOf));
            continue;
        }
        if (!options.languages.isEmpty() && !options.languages.contains(code))
            continue;
        const bool hasAgentFile = agentFileStatus(resources + QLatin1Char('/') + folder
                                                  + QLatin1String("/InfoPlist.strings"))
            != EVyrSafeFile::Missing;
        if (!code.isEmpty() && !hasAgentFile) {
            bundleFindings.append(
                bundleFinding(folder, QStringLiteral("no-agent-file"),
                              QLatin1String("no InfoPlist.strings: language ") + code
                                  + QLatin1String(" is not listed and has no agent data")));
        } else if (code.isEmpty() && hasAgentFile) {
            bundleFindings.append(bundleFinding(
                folder, QStringLiteral("unknown-folder"),
                QLatin1String("not a folder of the language table: the module never reads it")));
        }
    }
    return {{QStringLiteral("resources"), resources},
            {QStringLiteral("version"), options.version},
            {QStringLiteral("languagesPresent"), QJsonArray::fromStringList(present)},
            {QStringLiteral("languages"), languageReports},
            {QStringLiteral("findings"), bundleFindings}};
}

int EVyrInspection::findingCount(const QJsonObject &report)
{
    int count = report.value(QLatin1String("findings")).toArray().size();
    for (const QJsonValue &language : report.value(QLatin1String("languages")).toArray())
        count += language.toObject().value(QLatin1String("findings")).toArray().size();
    return count;
}
