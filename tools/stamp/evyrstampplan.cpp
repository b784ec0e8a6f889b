// Planning a stamp: which agent files, and each one's new lines.
#include "evyrstamp.h"

#include "evyrbundle.h"
#include "evyrentryscanner.h"
#include "evyrlanguages.h"
#include "evyrmacdealer.h"
#include "evyrsafefile.h"
#include "evyrstringsreader.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>

namespace {

// What in a key or value the agent file cannot carry so that the module and Apple read the
// same text: the module's entries are one line without double quotes, and takes every
// character as it stands, where Apple reads a backslash as an escape; a control character or a
// lone surrogate is text no one reads back as written.
QString uncarriable(const QString &text)
{
    if (text.contains(QLatin1Char('"')))
        return QStringLiteral("a double quote");
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return QStringLiteral("a line break");
    if (text.contains(QLatin1Char('\\')))
        return QStringLiteral("a backslash (Apple reads it as an escape, the module as it stands)");
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QString code =
            QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QLatin1String("a control character (U+") + code + QLatin1Char(')');
        const bool paired = c.isHighSurrogate()
            ? i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
            : !c.isLowSurrogate();
        if (!paired)
            return QLatin1String("a lone surrogate (U+") + code + QLatin1Char(')');
        if (c.isHighSurrogate())
            ++i;
    }
    return QString();
}

// Where a path inside the bundle leads: refused when it is a symbolic link, unless links are
// followed and it stays inside the bundle; then the real path. A hard-linked agent file is a
// note: its other names keep the old content.
bool checkLinks(EVyrStamp::FilePlan *plan, const EVyrStamp::Options &options,
                const QString &resources, QString *error)
{
    const QString bundle = options.bundle.isEmpty() ? resources : options.bundle;
    const QString folder = QFileInfo(plan->path).absolutePath();
    for (const QString &path : {folder, plan->path}) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            continue;
        const QString real = info.canonicalFilePath();
        const bool inside =
            !real.isEmpty() && (real == bundle || real.startsWith(bundle + QLatin1Char('/')));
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
        const QString realFolder = QFileInfo(folder).canonicalFilePath();
        plan->path = QFileInfo(plan->path).isSymLink()
            ? QFileInfo(plan->path).canonicalFilePath()
            : realFolder + QLatin1Char('/') + EVyrLanguages::agentFileName();
    }
    struct stat info;
    if (::lstat(QFile::encodeName(plan->path).constData(), &info) == 0 && info.st_nlink > 1)
        plan->notes << QStringLiteral("a hard link: its %1 other names keep the old content")
                           .arg(info.st_nlink - 1);
    return true;
}

QString entryLine(const QString &key, const QString &value)
{
    return QLatin1Char('"') + key + QLatin1String("\" = \"") + value + QLatin1String("\";");
}

// The offsets of a module entry on its line: from the line's first double quote to the end of
// its `";`, and the value inside it.
struct Stretch
{
    int start = 0;
    int end = 0;
    int valueStart = 0;
    int valueEnd = 0;
};

Stretch stretchOf(const QString &text, const EVyrEntryScanner::Line &line)
{
    Stretch stretch;
    stretch.valueStart = int(line.value.utf16() - QStringView(text).utf16());
    stretch.valueEnd = stretch.valueStart + int(line.value.size());
    stretch.start = int(text.indexOf(QLatin1Char('"')));
    stretch.end = stretch.valueEnd + 2;
    return stretch;
}

// Takes an entry out of its line; the line goes when nothing but blanks or an empty comment
// is left of it.
void removeEntry(EVyrAgentFile *file, int index, const QString &text,
                 const EVyrEntryScanner::Line &line, const EVyrStringsReader::Result &apple)
{
    const Stretch stretch = stretchOf(text, line);
    const QString rest = text.left(stretch.start) + text.mid(stretch.end);
    QString bare = rest;
    bare.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    // An empty /* */ goes only where it is a comment of its own line for Apple: its */ may
    // close a comment opened lines before.
    const bool emptyComment =
        bare == QLatin1String("/**/") && apple.oneLineComments.contains(index + 1);
    if (bare.isEmpty() || bare == QLatin1String("//") || emptyComment)
        file->removeLine(index);
    else
        file->replaceLine(index, rest);
}

// Apple's reading of the file as it stands, from its bytes with every CR kept (a line with
// an entry the module reads but Apple does not is inside a comment).
EVyrStringsReader::Result appleReading(const EVyrStamp::FilePlan &plan)
{
    return EVyrStringsReader::read(EVyrAgentFile::appleText(plan.before));
}

// Whether Apple's entry stands alone on its lines in text: nothing but blanks before it on
// its first line, nothing but blanks or a // comment after it on its last, so that a fix may
// rewrite those lines whole without taking anything else Apple reads (a */ that closes an
// earlier comment, another entry) with them.
bool standsAlone(const QString &text, const EVyrStringsReader::Entry &entry)
{
    // (lastIndexOf counts a negative start from the end.)
    const int lineStart =
        entry.start == 0 ? 0 : int(text.lastIndexOf(QLatin1Char('\n'), entry.start - 1)) + 1;
    if (!QStringView(text).mid(lineStart, entry.start - lineStart).trimmed().isEmpty())
        return false;
    int lineEnd = int(text.indexOf(QLatin1Char('\n'), entry.end));
    if (lineEnd < 0)
        lineEnd = int(text.size());
    const QStringView after = QStringView(text).mid(entry.end, lineEnd - entry.end).trimmed();
    return after.isEmpty()
        || (after.startsWith(QLatin1String("//")) && !after.contains(QLatin1String("*/")));
}

// Why a line the stamp would change holds another entry for Apple than the module's key: a
// change there would change what Apple reads of another key. Empty when Apple reads the same
// key there, or nothing.
QString appleDiffers(const EVyrStringsReader::LineIndex &apple, int line, const QString &key)
{
    const int outer = apple.insideOn(line);
    const QVector<EVyrStringsReader::Entry> here = apple.startingOn(line);
    if (outer < 0 && (here.isEmpty() || (here.size() == 1 && here.constFirst().key == key)))
        return QString();
    return QLatin1String("the module reads ") + key
        + QLatin1String(" here, where Apple reads another entry (")
        + (outer >= 0 ? QStringLiteral("the value of an entry that spans lines")
                      : QLatin1Char('"') + here.constFirst().key + QLatin1Char('"'))
        + QLatin1String("): fix the line first (evyr-inspect shows what each reads)");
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
            *error = QLatin1String("the bundle has no ") + EVyrLanguages::folderOf(code)
                + QLatin1String(".lproj for language ") + code;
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

} // namespace

bool EVyrStamp::planPut(const QString &resources, const Agent &agent, const Options &options,
                        QVector<FilePlan> *plans, QStringList *notes, QString *error)
{
    QStringList codes;
    if (!codesToStamp(resources, options.languages, &codes, error))
        return false;
    // Folders Apple may read that the stamp leaves out.
    for (const QString &note : EVyrBundle::unreadFolders(resources))
        notes->append(note);
    // A partner file may cover more languages than a bundle has, or than --lang names.
    for (auto it = agent.languages.cbegin(); it != agent.languages.cend(); ++it) {
        if (!codes.contains(it.key()) && options.languages.isEmpty())
            notes->append(QLatin1String("languages.") + it.key()
                          + QLatin1String(": the bundle has no ")
                          + EVyrLanguages::folderOf(it.key()) + QLatin1String(".lproj; left out"));
    }
    const QStringList reserved = EVyrMacDealer::reservedKeys();
    for (const QString &code : std::as_const(codes)) {
        FilePlan plan;
        plan.code = code;
        plan.path = EVyrLanguages::agentFilePath(resources, code);
        plan.entries = agent.all;
        for (auto it = agent.languages.value(code).cbegin();
             it != agent.languages.value(code).cend(); ++it)
            plan.entries.insert(it.key(), it.value());
        for (auto it = plan.entries.cbegin(); it != plan.entries.cend(); ++it) {
            for (const QString &part : {it.key(), it.value()}) {
                const QString problem = uncarriable(part);
                if (!problem.isEmpty()) {
                    *error = code + QLatin1String(": ") + it.key()
                        + QLatin1String(": the agent file cannot carry ") + problem
                        + QLatin1String(" in a key or value");
                    return false;
                }
            }
        }
        if (!checkLinks(&plan, options, resources, error) || !loadPlanFile(&plan, error))
            return false;

        const QString appleText = EVyrAgentFile::appleText(plan.before);
        const EVyrStringsReader::Result apple = EVyrStringsReader::read(appleText);
        const EVyrStringsReader::LineIndex appleLines(apple);
        if (plan.exists && (!apple.ok || apple.stopLine > 0 || apple.openCommentLine > 0)) {
            // Apple would read none of the entries written, or none of those appended.
            *error = plan.path + QLatin1String(": ")
                + (!apple.ok ? QLatin1String("Apple rejects the whole file at line ")
                           + QString::number(apple.errorLine) + QLatin1String(" (") + apple.error
                           + QLatin1Char(')')
                       : apple.stopLine > 0 ? QLatin1String("Apple stops reading at line ")
                           + QString::number(apple.stopLine) + QLatin1String(" (")
                           + apple.stopReason + QLatin1Char(')')
                                            : QLatin1String("a comment opened at line ")
                           + QString::number(apple.openCommentLine)
                           + QLatin1String(" is never closed"))
                + QLatin1String(", so Apple would not read what is written after it: fix that "
                                "line first (evyr-inspect shows it)");
            return false;
        }
        QSet<QString> written;
        QStringList shadowing; // lines that would shadow a written key, without --fix
        QStringList dropped; // reserved keys of an earlier partner, taken out
        // Lines from the end, so that taking one out leaves the indexes before it as they are.
        for (int index = int(plan.file.lines().size()) - 1; index >= 0; --index) {
            const QString text = plan.file.lines().at(index).text;
            const EVyrEntryScanner::Line line = EVyrEntryScanner::scanLine(text);
            const QVector<EVyrStringsReader::Entry> appleHere = appleLines.startingOn(index + 1);
            const QString number = QString::number(index + 1);
            if (line.verdict == EVyrEntryScanner::Entry) {
                const QString key = line.key.toString();
                const bool touched = plan.entries.contains(key)
                    || (!options.merge && EVyrMacDealer::isReservedKey(key));
                const QString differs =
                    touched ? appleDiffers(appleLines, index + 1, key) : QString();
                if (!differs.isEmpty()) {
                    *error = plan.path + QLatin1String(": line ") + number + QLatin1String(": ")
                        + differs;
                    return false;
                }
                for (const EVyrStringsReader::Entry &other : appleHere) {
                    if (other.key != key && plan.entries.contains(other.key)) {
                        *error = plan.path + QLatin1String(": line ") + number
                            + QLatin1String(": Apple reads ") + other.key
                            + QLatin1String(" here, the module ") + key
                            + QLatin1String(" (a backslash escape or a CR in the key?): fix it "
                                            "by hand, so that both read the same key");
                        return false;
                    }
                }
                if (!plan.entries.contains(key)) {
                    // The partner's data is the whole agent data: nothing of an earlier
                    // partner's stays, unless asked.
                    if (!options.merge && EVyrMacDealer::isReservedKey(key)) {
                        removeEntry(&plan.file, index, text, line, apple);
                        if (!dropped.contains(key))
                            dropped.prepend(key);
                    }
                    continue;
                }
                const bool commented = apple.ok && appleHere.isEmpty();
                if (commented && !options.fix) {
                    shadowing << QLatin1String("line ") + number
                            + QLatin1String(": the module reads ") + key
                            + QLatin1String(" from inside a comment, which Apple ignores");
                    continue;
                }
                if (commented && options.fix) {
                    plan.notes << QLatin1String("line ") + number + QLatin1String(": removed ")
                            + key + QLatin1String(" from a comment, where the module read it");
                    removeEntry(&plan.file, index, text, line, apple);
                    continue;
                }
                const Stretch stretch = stretchOf(text, line);
                plan.file.replaceLine(index,
                                      text.left(stretch.valueStart) + plan.entries.value(key)
                                          + text.mid(stretch.valueEnd));
                written.insert(key);
                continue;
            }
            // Lines that look like an entry of a key being written but that the module passes
            // over: what Apple, and a person, reads there differs from the module.
            for (const EVyrStringsReader::Entry &entry : appleHere) {
                if (!plan.entries.contains(entry.key))
                    continue;
                // The lines Apple reads this entry over may hold nothing else that either
                // reader reads: a fix takes them out.
                bool alone = appleHere.size() == 1 && standsAlone(appleText, entry);
                for (int next = entry.line + 1; alone && next <= entry.lastLine; ++next) {
                    alone = appleLines.countOn(next) == 0 && next - 1 < plan.file.lines().size()
                        && EVyrEntryScanner::scanLine(plan.file.lines().at(next - 1).text).verdict
                            != EVyrEntryScanner::Entry;
                }
                if (options.fix && alone) {
                    const QString indent =
                        text.left(int(text.size() - QStringView(text).trimmed().size()))
                            .section(QLatin1Char('"'), 0, 0);
                    for (int extra = entry.lastLine - entry.line; extra > 0; --extra)
                        plan.file.removeLine(index + 1);
                    plan.file.replaceLine(
                        index, indent + entryLine(entry.key, plan.entries.value(entry.key)));
                    written.insert(entry.key);
                    plan.notes << QLatin1String("line ") + number
                            + QLatin1String(": rewrote an entry of ") + entry.key
                            + QLatin1String(" that the module passed over");
                } else {
                    shadowing << QLatin1String("line ") + number
                            + QLatin1String(": looks like an entry of ") + entry.key
                            + QLatin1String(" but the module passes it over (")
                            + QLatin1String(EVyrEntryScanner::describe(line.verdict))
                            + QLatin1String(")")
                            + (options.fix ? QStringLiteral(", and other entries share its "
                                                            "lines: fix it by hand")
                                           : QString());
                }
            }
        }
        // Missing keys at the end: the reserved ones in their table order, then the others.
        QStringList missing;
        for (const QString &key : reserved) {
            if (plan.entries.contains(key) && !written.contains(key))
                missing << key;
        }
        for (auto it = plan.entries.cbegin(); it != plan.entries.cend(); ++it) {
            if (!reserved.contains(it.key()) && !written.contains(it.key()))
                missing << it.key();
        }
        if (!shadowing.isEmpty()) {
            // Apple (and a person reading the file) would read something else than the module
            // for a key being written: the build would not carry what it says.
            std::reverse(shadowing.begin(), shadowing.end());
            *error = plan.path + QLatin1String(": ") + shadowing.join(QLatin1String("; "))
                + (options.fix ? QString() : QStringLiteral("; --fix rewrites such lines"));
            return false;
        }
        for (const QString &key : std::as_const(missing))
            plan.file.appendLine(entryLine(key, plan.entries.value(key)));
        if (!dropped.isEmpty()) {
            plan.removed = dropped;
            plan.notes << QLatin1String("removed the earlier agent data ")
                    + dropped.join(QLatin1String(", "))
                    + QLatin1String(" (the partner does not give it; --merge keeps it)");
        }
        plans->append(plan);
    }
    return true;
}

bool EVyrStamp::planRemove(const QString &resources, const QStringList &keys,
                           const Options &options, QVector<FilePlan> *plans, QString *error)
{
    QStringList codes;
    if (!codesToStamp(resources, options.languages, &codes, error))
        return false;
    const QStringList remove = keys.isEmpty() ? EVyrMacDealer::reservedKeys() : keys;
    for (const QString &code : std::as_const(codes)) {
        FilePlan plan;
        plan.code = code;
        plan.path = EVyrLanguages::agentFilePath(resources, code);
        if (!loadPlanFile(&plan, error))
            return false;
        if (!plan.exists)
            continue; // nothing to take out
        plan.removed = remove;
        const EVyrStringsReader::Result apple = appleReading(plan);
        const EVyrStringsReader::LineIndex appleLines(apple);
        for (int index = int(plan.file.lines().size()) - 1; index >= 0; --index) {
            const QString text = plan.file.lines().at(index).text;
            const EVyrEntryScanner::Line line = EVyrEntryScanner::scanLine(text);
            if (line.verdict != EVyrEntryScanner::Entry || !remove.contains(line.key.toString()))
                continue;
            const QString differs = appleDiffers(appleLines, index + 1, line.key.toString());
            if (!differs.isEmpty()) {
                *error = plan.path + QLatin1String(": line ") + QString::number(index + 1)
                    + QLatin1String(": ") + differs;
                return false;
            }
            removeEntry(&plan.file, index, text, line, apple);
        }
        plans->append(plan);
    }
    return true;
}
