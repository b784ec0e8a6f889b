#include "evyrfolderfindings.h"
#include "evyragentschema.h"

#include "evyragentlint.h"
#include "evyrbundle.h"
#include "evyrentryscanner.h"
#include "evyrlanguages.h"

#include <QDir>
#include <QHash>

namespace {

using Finding = EVyrInspection::Finding;
using Findings = EVyrInspection::Findings;

// A language folder named like a table folder but for letter case: the module opens the table
// name, which finds this folder only where the volume ignores letter case.
Finding caseVariantFinding(const QString &resources, const QString &folder,
                           const EVyrBundle::Folder &classified)
{
    const QString wanted = classified.tableFolder + EVyrLanguages::folderSuffix();
    return EVyrInspection::makeFinding(
        resources + QLatin1Char('/') + folder, EVyrAgentLint::Warning,
        QStringLiteral("case-variant"),
        classified.read ? QLatin1String("read as ") + wanted
                + QLatin1String(" only because this volume ignores letter case; on a "
                                "case-sensitive volume the module finds nothing here: rename it "
                                "to ")
                + wanted
                        : QLatin1String("the module looks for ") + wanted
                + QLatin1String(" and letter case counts on this volume, so it never reads this "
                                "folder: rename it to ")
                + wanted);
}

// Reserved keys the module would read from a file, were it in a table folder.
QStringList reservedKeysIn(const QString &path)
{
    QString text;
    QStringList keys;
    if (!EVyrSafeFile::readText(path, &text).ok())
        return keys;
    EVyrEntryScanner scanner(text);
    QStringView key;
    QStringView value;
    while (scanner.nextEntry(&key, &value)) {
        const QString name = key.toString();
        if (EVyrAgentSchema::isReserved(name) && !keys.contains(name))
            keys.append(name);
    }
    return keys;
}

// A folder the module never reads that holds an InfoPlist.strings: a note, with the folder it
// may have meant; a warning when the file holds agent keys that are then never read.
Finding unknownFolderFinding(const QString &folderPath, const EVyrBundle::Folder &classified,
                             const QString &agentFile)
{
    const QStringList agentKeys = reservedKeysIn(agentFile);
    QString message = classified.kind == EVyrLanguages::BaseFolder
        ? QStringLiteral("Base.lproj holds the development language's resources: the module "
                         "never reads it")
        : QStringLiteral("not a folder of the module's language table: the module never reads it");
    message += EVyrBundle::didYouMean(classified.meant);
    if (!agentKeys.isEmpty())
        message += QLatin1String(" Its agent entries (") + agentKeys.join(QLatin1String(", "))
            + QLatin1String(") are never read: move them to a folder of the table");
    return EVyrInspection::makeFinding(
        folderPath, agentKeys.isEmpty() ? EVyrAgentLint::Note : EVyrAgentLint::Warning,
        QStringLiteral("unknown-folder"), message);
}

Finding noAgentFileFinding(const QString &folderPath, const QString &code)
{
    return EVyrInspection::makeFinding(
        folderPath, EVyrAgentLint::Note, QStringLiteral("no-agent-file"),
        QLatin1String("no InfoPlist.strings here: language ") + code
            + QLatin1String(" has no agent data, and getLanguageList does not list it"));
}

} // namespace

Findings EVyrFolderFindings::find(const QString &resources, const QStringList &only,
                                  const QHash<QString, EVyrSafeFile::Status> &inspected)
{
    Findings findings;
    if (EVyrBundle::codesWithFolder(resources).isEmpty()) {
        findings.append(EVyrInspection::makeFinding(
            resources, EVyrAgentLint::Error, QStringLiteral("no-language-folder"),
            QStringLiteral("no language folder of the module's table (en.lproj, zh-Hans.lproj, "
                           "...) here, so the module finds no agent data at all: give the .app "
                           "bundle, its Contents folder or its Resources folder")));
    }
    const QStringList folders = EVyrBundle::languageFolders(resources);
    for (const QString &folder : folders) {
        const QString folderPath = resources + QLatin1Char('/') + folder;
        const EVyrBundle::Folder classified = EVyrBundle::classify(resources, folder);
        if (classified.kind == EVyrLanguages::CaseVariantFolder) {
            if (!only.isEmpty()
                && !only.contains(EVyrLanguages::codeOfFolder(classified.tableFolder)))
                continue;
            findings.append(caseVariantFinding(resources, folder, classified));
            continue;
        }
        const QString code = classified.kind == EVyrLanguages::TableFolder
            ? EVyrLanguages::codeOfFolder(classified.name)
            : QString();
        if (!only.isEmpty() && !only.contains(code))
            continue;
        const QString agentFile = folderPath + QLatin1Char('/') + EVyrLanguages::agentFileName();
        const auto seen = inspected.constFind(code);
        if (!code.isEmpty() && seen != inspected.constEnd()) {
            // Reported with its language; only a missing file is a folder finding.
            if (*seen == EVyrSafeFile::Missing)
                findings.append(noAgentFileFinding(folderPath, code));
            continue;
        }
        const EVyrSafeFile::Outcome agentProbe = EVyrSafeFile::probe(agentFile);
        const bool hasAgentFile = agentProbe.status != EVyrSafeFile::Missing;
        if (!code.isEmpty() && hasAgentFile && !agentProbe.ok()) {
            // Something the module cannot read stands where the agent file should (a pipe, a
            // device, a link to nothing, a huge file): getLanguageList leaves the language
            // out, so no language above reported it.
            findings +=
                EVyrInspection::withFile(agentFile, {EVyrAgentLint::openFinding(agentProbe)});
        } else if (!code.isEmpty() && !hasAgentFile) {
            findings.append(noAgentFileFinding(folderPath, code));
        } else if (code.isEmpty() && hasAgentFile) {
            findings.append(unknownFolderFinding(folderPath, classified, agentFile));
        }
    }
    return findings;
}
