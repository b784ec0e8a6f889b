// Planning a stamp: which agent files, and each one's new lines.
#include "evyragentschema.h"
#include "evyrstamp.h"

#include "evyragentlint.h"
#include "evyragentreader.h"
#include "evyrappletext.h"
#include "evyrbundle.h"
#include "evyrentryscanner.h"
#include "evyrlanguages.h"
#include "evyropenfolder.h"
#include "evyrsafefile.h"
#include "evyrstamplines_p.h"
#include "evyrstampverify.h"
#include "evyrstringsreader.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Where a path inside the bundle leads: refused when it, or a folder on the way to it from the
// bundle's root, is a symbolic link, unless links are followed and it stays inside the bundle;
// then the real path. (The writes themselves open every folder without following a link:
// this check only says so before anything is planned.) A hard-linked agent file is a note:
// its other names keep the old content.
bool checkLinks(EVyrStamp::FilePlan *plan, const EVyrStamp::Options &options,
                const QString &resources, QString *error)
{
    const QString bundle = EVyrStamp::bounds(resources, options);
    if (!EVyrOpenFolder::inside(plan->path, bundle)) {
        *error = plan->path + QLatin1String(" is outside the bundle ") + bundle
            + QLatin1String(": evyr-stamp writes only inside the bundle");
        return false;
    }
    QString path = bundle;
    const QStringList names =
        plan->path.mid(bundle.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        path += QLatin1Char('/') + name;
        const QFileInfo info(path);
        if (!info.isSymLink())
            continue;
        const QString real = info.canonicalFilePath();
        const bool inside = !real.isEmpty() && EVyrOpenFolder::inside(real, bundle);
        if (!options.followLinks || !inside) {
            *error = path + QLatin1String(" is a symbolic link to ") + info.symLinkTarget()
                + (inside ? QLatin1String(": evyr-stamp does not write through links; put the "
                                          "file or folder itself there, or give --follow-links")
                          : QLatin1String(", outside the bundle: evyr-stamp writes only inside "
                                          "the bundle; put the file or folder itself there"));
            return false;
        }
    }
    if (options.followLinks) {
        const QFileInfo file(plan->path);
        plan->path = file.isSymLink() ? file.canonicalFilePath()
                                      : QFileInfo(file.absolutePath()).canonicalFilePath()
                + QLatin1Char('/') + file.fileName();
    }
    struct stat info;
    if (::lstat(QFile::encodeName(plan->path).constData(), &info) == 0 && info.st_nlink > 1)
        plan->notes << QStringLiteral("a hard link: its %1 other names keep the old content")
                           .arg(info.st_nlink - 1);
    return true;
}

// The codes to stamp: the given ones (each must name a folder of the bundle), or every table
// folder the bundle has.
bool codesToStamp(const QString &resources, const QStringList &wanted, QStringList *codes,
                  QString *error)
{
    const QStringList &table = EVyrLanguages::codes();
    for (const QString &code : wanted) {
        if (!table.contains(code)) {
            *error = QLatin1String("unknown language code '") + code
                + QLatin1String("'; the codes are ") + table.join(QLatin1String(", "));
            return false;
        }
        if (!EVyrBundle::hasLanguageFolder(resources, code)) {
            *error = QLatin1String("the bundle has no ") + EVyrLanguages::folderNameOf(code)
                + QLatin1String(" for language ") + code;
            return false;
        }
    }
    for (const QString &code : table) {
        if (wanted.contains(code)
            || (wanted.isEmpty() && EVyrBundle::hasLanguageFolder(resources, code)))
            codes->append(code);
    }
    if (codes->isEmpty()) {
        *error = QStringLiteral("the bundle has no language folder of the module's table "
                                "(en.lproj, zh-Hans.lproj, ...)");
        return false;
    }
    return true;
}

// Reads the agent file of a plan; a missing one starts as a new UTF-8 file.
bool loadPlanFile(EVyrStamp::FilePlan *plan, QString *error)
{
    const EVyrSafeFile::Outcome read = EVyrSafeFile::readBytes(plan->path, &plan->before);
    if (read.status == EVyrSafeFile::Missing)
        return true;
    QString problem;
    if (!read.ok() || !plan->file.parse(plan->before, &problem)) {
        *error = plan->path + QLatin1String(": ")
            + (problem.isEmpty() ? EVyrSafeFile::describe(read) : problem);
        return false;
    }
    plan->exists = true;
    return true;
}

// With --fix: the byte-order marks that stand at the start of the text after the file's own
// (where Apple reads U+FEFF, which starts no entry, and rejects the file) go. An entry the
// first line then holds is one the module reads from now on, as Apple does.
void dropStrayMarks(EVyrStamp::FilePlan *plan)
{
    if (plan->file.lines().isEmpty()
        || !EVyrAgentFile::appleText(plan->before).startsWith(QChar(0xFEFF)))
        return;
    QString text = plan->file.lines().constFirst().text;
    while (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    plan->file.replaceLine(0, text);
    const EVyrEntryScanner::Line line = EVyrEntryScanner::scanLine(text);
    if (line.verdict == EVyrEntryScanner::Entry)
        plan->exposed << line.key.toString();
    plan->notes << QStringLiteral("line 1: took out the byte-order marks after the file's own, "
                                  "which made Apple reject the file");
}

// The file as planned, read as the read-back will read it: Apple must take it for the
// encoding it was (a zero byte among the first two bytes makes it UTF-16), and read it
// whole. And an entry a fix leaves alone on its line is one the module reads from now on: it
// must then read each such key as Apple does (which another entry of the key elsewhere can
// change).
bool plannedReadsAlike(const EVyrStamp::FilePlan &plan, QString *error)
{
    const QByteArray bytes = plan.file.bytes();
    const QString encoding = EVyrAppleText::decode(bytes).encoding;
    const QString was = EVyrAppleText::decode(plan.before).encoding;
    if (!plan.before.isEmpty() && encoding != was) {
        *error = plan.path + QLatin1String(": the stamp would leave first bytes for which Apple ")
            + QLatin1String("takes the file for ") + encoding + QLatin1String(", not ") + was
            + QLatin1String(" (a zero byte among the first two?): fix the file first");
        return false;
    }
    const EVyrStringsReader::Result apple = EVyrStringsReader::readBytes(bytes);
    if (!apple.ok || apple.stopLine > 0 || apple.openCommentLine > 0) {
        *error = plan.path + QLatin1String(": Apple would ")
            + (!apple.ok ? QLatin1String("reject the file as stamped at line ")
                       + QString::number(apple.errorLine) + QLatin1String(" (") + apple.error
                       + QLatin1Char(')')
                   : apple.stopLine > 0 ? QLatin1String("stop reading the file as stamped at line ")
                       + QString::number(apple.stopLine) + QLatin1String(" (") + apple.stopReason
                       + QLatin1Char(')')
                                        : QLatin1String("read the file as stamped to its end in a "
                                                        "comment opened at line ")
                       + QString::number(apple.openCommentLine))
            + QLatin1String(": fix the file first (evyr-inspect shows what each reads)");
        return false;
    }
    if (plan.exposed.isEmpty() || plan.code.isEmpty()) // (a folder the module never reads)
        return true;
    const std::unique_ptr<EVyrAgentData> module = EVyrAgentReader::read(bytes);
    QMap<QString, QString> last;
    for (const EVyrStringsReader::Entry &entry : apple.entries)
        last.insert(entry.key, entry.value); // a later entry wins
    for (const QString &key : plan.exposed) {
        if (module->valueOf(key) == last.value(key))
            continue;
        *error = plan.path + QLatin1String(": the fix would leave the module reading ") + key
            + QLatin1String(" as \"") + module->valueOf(key) + QLatin1String("\" and Apple as \"")
            + last.value(key)
            + QLatin1String("\" (another entry of it stands elsewhere): fix it by hand "
                            "(evyr-inspect shows what each reads)");
        return false;
    }
    return true;
}

// The entries a language's file gets: the partner's for all, then its own for code; false,
// with error, where one cannot be carried in an agent file.
bool planEntries(EVyrStamp::FilePlan *plan, const EVyrStamp::Agent &agent, QString *error)
{
    plan->entries = agent.all;
    for (auto it = agent.languages.value(plan->code).cbegin();
         it != agent.languages.value(plan->code).cend(); ++it)
        plan->entries.insert(it.key(), it.value());
    for (auto it = plan->entries.cbegin(); it != plan->entries.cend(); ++it) {
        for (const QString &part : {it.key(), it.value()}) {
            const QString problem = EVyrStamp::uncarriable(part);
            if (!problem.isEmpty()) {
                *error = plan->code + QLatin1String(": ") + it.key()
                    + QLatin1String(": the agent file cannot carry ") + problem
                    + QLatin1String(" in a key or value");
                return false;
            }
        }
    }
    return true;
}

// Why a file whose entries Apple reads not all of (it rejects it, stops reading in it, or a
// comment in it is never closed) is not stamped.
QString appleRefusal(const EVyrStamp::FilePlan &plan, const EVyrStringsReader::Result &apple,
                     const QString &appleText)
{
    return plan.path + QLatin1String(": ")
        + (!apple.ok ? QLatin1String("Apple rejects the whole file at line ")
                   + QString::number(apple.errorLine) + QLatin1String(" (") + apple.error
                   + QLatin1Char(')')
               : apple.stopLine > 0
               ? QLatin1String("Apple stops reading at line ") + QString::number(apple.stopLine)
                   + QLatin1String(" (") + apple.stopReason + QLatin1Char(')')
               : QLatin1String("a comment opened at line ") + QString::number(apple.openCommentLine)
                   + QLatin1String(" is never closed"))
        + QLatin1String(", so Apple would not read what is written after it: fix that "
                        "line first (evyr-inspect shows it)")
        + (appleText.startsWith(QChar(0xFEFF))
               ? QStringLiteral("; --fix takes out the byte-order marks after the "
                                "file's own")
               : QString());
}

// The notes of a put before its plans: folders left out, languages the partner covers that
// are left out, languages --lang leaves with other agent data.
void putNotes(const QString &resources, const EVyrStamp::Agent &agent,
              const EVyrStamp::Options &options, const QStringList &codes, QStringList *notes)
{
    // Folders Apple may read that the stamp leaves out.
    for (const QString &note : EVyrBundle::unreadFolders(resources))
        notes->append(note);
    // A partner file may cover more languages than a bundle has, or than --lang names.
    for (auto it = agent.languages.cbegin(); it != agent.languages.cend(); ++it) {
        if (!codes.contains(it.key()) && options.languages.isEmpty())
            notes->append(QLatin1String("languages.") + it.key()
                          + QLatin1String(": the bundle has no ")
                          + EVyrLanguages::folderNameOf(it.key()) + QLatin1String("; left out"));
    }
    // --lang leaves the other languages as they are: said where they carry other agent data
    // than the partner's, which the build would then carry beside it.
    for (const QString &code : EVyrBundle::codesWithFolder(resources)) {
        if (options.languages.isEmpty() || codes.contains(code))
            continue;
        QStringList keys;
        for (const EVyrStampVerify::Difference &difference :
             EVyrStampVerify::languageDifferences(resources, code, agent, options)) {
            if (!difference.actual.isEmpty() && !difference.key.isEmpty()
                && !keys.contains(difference.key))
                keys << difference.key;
        }
        if (!keys.isEmpty())
            notes->append(QLatin1String("warning: ") + EVyrLanguages::folderPath(resources, code)
                          + QLatin1String(" carries other agent data than the partner's (")
                          + keys.join(QLatin1String(", "))
                          + QLatin1String("), and --lang leaves it as it is: stamp it too, or "
                                          "give no --lang"));
    }
}

// The plan of the language code's file.
bool planLanguage(const QString &resources, const QString &code, const EVyrStamp::Agent &agent,
                  const EVyrStamp::Options &options, EVyrStamp::FilePlan *plan, QString *error)
{
    plan->code = code;
    plan->path = EVyrLanguages::agentFilePath(resources, code);
    if (!planEntries(plan, agent, error))
        return false;
    if (!checkLinks(plan, options, resources, error) || !loadPlanFile(plan, error))
        return false;

    // Apple's reading of the file as it is (or as --fix repairs it), the read-back's: one
    // it rejects, or cannot decode, is refused with the reason.
    if (options.fix && plan->exists)
        dropStrayMarks(plan);
    const QByteArray bytes = plan->file.bytes();
    const QString appleText = EVyrAgentFile::appleText(bytes);
    const EVyrStringsReader::Result apple = EVyrStringsReader::readBytes(bytes);
    if (plan->exists && (!apple.ok || apple.stopLine > 0 || apple.openCommentLine > 0)) {
        // Apple would read none of the entries written, or none of those appended.
        *error = appleRefusal(*plan, apple, appleText);
        return false;
    }
    if (!plan->exists)
        plan->file.appendLine(EVyrStamp::createdMark());
    return EVyrStampLines::stamp(plan, options, appleText, apple, error)
        && plannedReadsAlike(*plan, error);
}

// The plans of the files Apple may read that the module never does (passed to keep), past
// those planned already (by their real paths).
bool planAppleOnly(const QString &resources, const EVyrStamp::Options &options,
                   const QSet<QString> &planned,
                   const std::function<void(EVyrStamp::FilePlan *)> &keep, QString *error)
{
    // The folders Apple may read that the module never does, and the file outside the language
    // folders (which Apple reads for a language without one): nothing is written there, and an
    // earlier partner's reserved keys go (unless --merge), as in the folders stamped.
    // (A file stamped already through a link is left to that stamp.)
    for (const QString &folder :
         QStringList {QString()} + EVyrBundle::appleOnlyFolders(resources)) {
        EVyrStamp::FilePlan plan;
        plan.path = resources + QLatin1Char('/')
            + (folder.isEmpty() ? QString() : folder + QLatin1Char('/'))
            + EVyrLanguages::agentFileName();
        QByteArray bytes;
        if (options.merge || planned.contains(QFileInfo(plan.path).canonicalFilePath())
            || !EVyrSafeFile::readBytes(plan.path, &bytes).ok())
            continue;
        const EVyrAgentLint::AppleEntries read = EVyrAgentLint::appleEntries(bytes);
        if (std::none_of(read.entries.cbegin(), read.entries.cend(), [](const auto &entry) {
                return !EVyrAgentLint::reservedFormOf(entry.first).isEmpty();
            }))
            continue;
        if (!checkLinks(&plan, options, resources, error) || !loadPlanFile(&plan, error))
            return false;
        const QString appleText = EVyrAgentFile::appleText(plan.before);
        if (!EVyrStampLines::stamp(&plan, options, appleText,
                                   EVyrStringsReader::readBytes(plan.before), error)
            || !plannedReadsAlike(plan, error))
            return false;
        keep(&plan);
    }
    return true;
}

} // namespace

QString EVyrStamp::bounds(const QString &resources, const Options &options)
{
    return options.bundle.isEmpty() ? resources : options.bundle;
}

bool EVyrStamp::planPut(const QString &resources, const Agent &agent, const Options &options,
                        QVector<FilePlan> *plans, QStringList *notes, QString *error,
                        const std::function<void(FilePlan *)> &each)
{
    const auto keep = [&](FilePlan *plan) {
        if (each)
            each(plan);
        else
            plans->append(std::move(*plan));
    };
    QStringList codes;
    if (!codesToStamp(resources, options.languages, &codes, error))
        return false;
    putNotes(resources, agent, options, codes, notes);
    QSet<QString> planned; // the files stamped, by their real paths
    for (const QString &code : std::as_const(codes)) {
        FilePlan plan;
        if (!planLanguage(resources, code, agent, options, &plan, error))
            return false;
        planned.insert(QFileInfo(plan.path).canonicalFilePath());
        keep(&plan);
    }
    return planAppleOnly(resources, options, planned, keep, error);
}

bool EVyrStamp::planRemove(const QString &resources, const QStringList &keys,
                           const Options &options, QVector<FilePlan> *plans, QString *error)
{
    QStringList codes;
    if (!codesToStamp(resources, options.languages, &codes, error))
        return false;
    const QStringList remove = keys.isEmpty() ? EVyrAgentSchema::keys() : keys;
    for (const QString &code : std::as_const(codes)) {
        FilePlan plan;
        plan.code = code;
        plan.path = EVyrLanguages::agentFilePath(resources, code);
        if (!checkLinks(&plan, options, resources, error) || !loadPlanFile(&plan, error))
            return false;
        if (!plan.exists)
            continue; // nothing to take out
        plan.removed = remove;
        const EVyrStringsReader::Result apple = EVyrStringsReader::readBytes(plan.before);
        const EVyrStringsReader::LineIndex appleLines(apple);
        for (int index = int(plan.file.lines().size()) - 1; index >= 0; --index) {
            const QString text = plan.file.lines().at(index).text;
            const EVyrEntryScanner::Line line = EVyrEntryScanner::scanLine(text);
            if (line.verdict != EVyrEntryScanner::Entry || !remove.contains(line.key.toString()))
                continue;
            const QString differs =
                EVyrStampLines::appleDiffers(appleLines, index + 1, line.key.toString());
            if (!differs.isEmpty()) {
                *error = plan.path + QLatin1String(": line ") + QString::number(index + 1)
                    + QLatin1String(": ") + differs;
                return false;
            }
            EVyrStampLines::removeEntry(&plan.file, index, text, line, apple);
        }
        // A file put created, with nothing left in it but its first line, goes again.
        plan.deletes =
            plan.file.lines().size() == 1 && plan.file.lines().constFirst().text == createdMark();
        plans->append(plan);
    }
    return true;
}
