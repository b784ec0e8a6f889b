// Rewriting an agent file's lines for a stamp.
#include "evyragentschema.h"
#include "evyrstamplines_p.h"

#include "evyragentlint.h"

#include <QSet>

#include <algorithm>

namespace {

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

// Takes an earlier partner's entries (rivals, in file order) that Apple reads on line index,
// which the module passes over, out of it: the lines of one that stands alone go; with fix,
// entries that share a line with others are cut out of it, every other entry kept as it
// stands. Says what cannot be done, and what to do instead; empty when done.
QString takeOutRivals(EVyrStamp::FilePlan *plan, int index, const QString &appleText,
                      const QVector<EVyrStringsReader::Entry> &rivals, bool alone, bool fix,
                      QStringList *removed)
{
    QStringList keys;
    for (const EVyrStringsReader::Entry &entry : rivals)
        keys << entry.key;
    const QString named = keys.join(QLatin1String(", "));
    if (alone) {
        const EVyrStringsReader::Entry &entry = rivals.first();
        for (int line = entry.line; line <= entry.lastLine; ++line)
            plan->file.removeLine(index);
        plan->notes << QLatin1String("line ") + QString::number(index + 1)
                + QLatin1String(": removed ") + entry.key
                + QLatin1String(", an earlier partner's entry that Apple reads and the module "
                                "passes over");
        *removed << keys;
        return QString();
    }
    const QString text = plan->file.lines().at(index).text;
    const int lineStart = rivals.first().start == 0
        ? 0
        : int(appleText.lastIndexOf(QLatin1Char('\n'), rivals.first().start - 1)) + 1;
    const bool oneLine = std::all_of(rivals.cbegin(), rivals.cend(),
                                     [](const EVyrStringsReader::Entry &entry) {
                                         return entry.line == entry.lastLine;
                                     })
        && QStringView(appleText).mid(lineStart, text.size()) == text;
    if (!fix || !oneLine)
        return QLatin1String("Apple reads ") + named
            + QLatin1String(", an earlier partner's, on a line the module passes over, beside "
                            "other entries or text")
            + (oneLine ? QString()
                       : QStringLiteral(": fix it by hand (evyr-inspect shows what each reads)"));
    // From the last, so that the offsets before stay: each entry with the blanks after it.
    QString rest = text;
    for (auto it = rivals.crbegin(); it != rivals.crend(); ++it) {
        const int from = it->start - lineStart;
        int to = it->end - lineStart;
        while (to < rest.size()
               && (rest.at(to) == QLatin1Char(' ') || rest.at(to) == QLatin1Char('\t')))
            ++to;
        rest.remove(from, to - from);
        // At the end of the line, the blanks before it go too (it started outside any text).
        if (from == rest.size()) {
            while (!rest.isEmpty()
                   && (rest.endsWith(QLatin1Char(' ')) || rest.endsWith(QLatin1Char('\t'))))
                rest.chop(1);
        }
    }
    if (QStringView(rest).trimmed().isEmpty())
        plan->file.removeLine(index);
    else
        plan->file.replaceLine(index, rest);
    // An entry left alone on its line is one the module reads from now on, as Apple does.
    const EVyrEntryScanner::Line left = EVyrEntryScanner::scanLine(rest);
    if (left.verdict == EVyrEntryScanner::Entry)
        plan->exposed << left.key.toString();
    plan->notes << QLatin1String("line ") + QString::number(index + 1) + QLatin1String(": took ")
            + named + QLatin1String(", an earlier partner's, out of a line it shared");
    *removed << keys;
    return QString();
}

} // namespace

QString EVyrStampLines::entryLine(const QString &key, const QString &value)
{
    // Made at its size: a file of many entries holds many such lines.
    QString line;
    line.reserve(key.size() + value.size() + 7);
    line.append(QLatin1Char('"')).append(key).append(QLatin1String("\" = \""));
    line.append(value).append(QLatin1String("\";"));
    return line;
}

// Takes an entry out of its line; the line goes when nothing but blanks or an empty comment
// is left of it.
void EVyrStampLines::removeEntry(EVyrAgentFile *file, int index, const QString &text,
                                 const EVyrEntryScanner::Line &line,
                                 const EVyrStringsReader::Result &apple)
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

// Why a line the stamp would change holds another entry for Apple than the module's key: a
// change there would change what Apple reads of another key, or of the same key read on to
// later lines. Empty when Apple reads the same key there on this line alone, or nothing.
QString EVyrStampLines::appleDiffers(const EVyrStringsReader::LineIndex &apple, int line,
                                     const QString &key)
{
    const int outer = apple.insideOn(line);
    const QVector<EVyrStringsReader::Entry> here = apple.startingOn(line);
    const bool same = here.size() == 1 && here.constFirst().key == key;
    if (outer < 0 && (here.isEmpty() || (same && here.constFirst().lastLine == line)))
        return QString();
    if (outer < 0 && same)
        return QLatin1String("the module reads ") + key
            + QLatin1String(" on this line alone, where Apple reads it on to line ")
            + QString::number(here.constFirst().lastLine)
            + QLatin1String(" (a backslash before a quote?): fix the line first (evyr-inspect "
                            "shows what each reads)");
    return QLatin1String("the module reads ") + key
        + QLatin1String(" here, where Apple reads another entry (")
        + (outer >= 0 ? QStringLiteral("the value of an entry that spans lines")
                      : QLatin1Char('"') + here.constFirst().key + QLatin1Char('"'))
        + QLatin1String("): fix the line first (evyr-inspect shows what each reads)");
}

namespace EVyrStampLines {
namespace {

// What one stamp of an agent file's lines carries from line to line.
struct StampRun
{
    EVyrStamp::FilePlan *plan;
    const EVyrStamp::Options &options;
    const QString &appleText;
    const EVyrStringsReader::Result &apple;
    const EVyrStringsReader::LineIndex &appleLines;
    QSet<QString> written;
    QStringList shadowing; // lines that would shadow a written key, without --fix
    QStringList dropped; // reserved keys of an earlier partner, taken out
    QStringList appleOnly; // the same, where only Apple read them

    // An earlier partner's reserved key, or one in other letter case ("buyurl").
    bool isRival(const QString &key) const
    {
        return !plan->entries.contains(key) && !options.merge
            && !EVyrAgentLint::reservedFormOf(key).isEmpty();
    }
};

// A line the module reads as an entry (numbered number, at index): a written key's gets the
// new value, an earlier partner's reserved key goes. False, with error, where a change there
// would change what Apple reads of another key.
bool stampEntryLine(StampRun &run, int index, const QString &text,
                    const EVyrEntryScanner::Line &line,
                    const QVector<EVyrStringsReader::Entry> &appleHere, const QString &number,
                    QString *error)
{
    EVyrStamp::FilePlan *plan = run.plan;
    const EVyrStamp::Options &options = run.options;
    const EVyrStringsReader::Result &apple = run.apple;
    const EVyrStringsReader::LineIndex &appleLines = run.appleLines;
    const QString key = line.key.toString();
    // An earlier partner's reserved key, or one in other letter case ("buyurl").
    const bool rival = !plan->entries.contains(key) && !options.merge
        && !EVyrAgentLint::reservedFormOf(key).isEmpty();
    const bool touched = plan->entries.contains(key) || rival;
    const QString differs = touched ? appleDiffers(appleLines, index + 1, key) : QString();
    if (!differs.isEmpty()) {
        *error = plan->path + QLatin1String(": line ") + number + QLatin1String(": ") + differs;
        return false;
    }
    for (const EVyrStringsReader::Entry &other : appleHere) {
        if (other.key != key && (plan->entries.contains(other.key) || run.isRival(other.key))) {
            *error = plan->path + QLatin1String(": line ") + number
                + QLatin1String(": Apple reads ") + other.key + QLatin1String(" here, the module ")
                + key
                + QLatin1String(" (a backslash escape or a CR in the key?): fix it "
                                "by hand, so that both read the same key");
            return false;
        }
    }
    if (!plan->entries.contains(key)) {
        // The partner's data is the whole agent data: nothing of an earlier
        // partner's stays, unless asked.
        if (rival) {
            removeEntry(&plan->file, index, text, line, apple);
            if (!run.dropped.contains(key))
                run.dropped.prepend(key);
        }
        return true;
    }
    const bool commented = apple.ok && appleHere.isEmpty();
    if (commented && !options.fix) {
        run.shadowing << QLatin1String("line ") + number + QLatin1String(": the module reads ")
                + key + QLatin1String(" from inside a comment, which Apple ignores");
        return true;
    }
    if (commented && options.fix) {
        plan->notes << QLatin1String("line ") + number + QLatin1String(": removed ") + key
                + QLatin1String(" from a comment, where the module read it");
        removeEntry(&plan->file, index, text, line, apple);
        return true;
    }
    const Stretch stretch = stretchOf(text, line);
    plan->file.replaceLine(index,
                           text.left(stretch.valueStart) + plan->entries.value(key)
                               + text.mid(stretch.valueEnd));
    run.written.insert(key);
    return true;
}

// A line the module passes over, where Apple may read entries (at index, numbered number).
void stampOtherLine(StampRun &run, int index, const QString &text,
                    const EVyrEntryScanner::Line &line,
                    const QVector<EVyrStringsReader::Entry> &appleHere, const QString &number)
{
    EVyrStamp::FilePlan *plan = run.plan;
    const EVyrStamp::Options &options = run.options;
    const QString &appleText = run.appleText;
    const EVyrStringsReader::LineIndex &appleLines = run.appleLines;
    // The lines Apple reads an entry over may hold nothing else that either reader reads:
    // a fix takes them out.
    const auto alone = [&](const EVyrStringsReader::Entry &entry) {
        bool result = appleHere.size() == 1 && standsAlone(appleText, entry);
        for (int next = entry.line + 1; result && next <= entry.lastLine; ++next) {
            result = appleLines.countOn(next) == 0 && next - 1 < plan->file.lines().size()
                && EVyrEntryScanner::scanLine(plan->file.lines().at(next - 1).text).verdict
                    != EVyrEntryScanner::Entry;
        }
        return result;
    };
    // An earlier partner's entries that Apple reads where the module passes over the line
    // (a look-alike, or a line of several entries): they go too, or the partner is refused.
    const bool writtenHere = std::any_of(
        appleHere.cbegin(), appleHere.cend(),
        [&](const EVyrStringsReader::Entry &entry) { return plan->entries.contains(entry.key); });
    QVector<EVyrStringsReader::Entry> rivals;
    for (const EVyrStringsReader::Entry &entry : appleHere) {
        if (run.isRival(entry.key))
            rivals << entry;
    }
    if (!rivals.isEmpty() && !writtenHere) {
        const QString problem =
            takeOutRivals(plan, index, appleText, rivals,
                          rivals.size() == 1 && alone(rivals.first()), options.fix, &run.appleOnly);
        if (!problem.isEmpty())
            run.shadowing << QLatin1String("line ") + number + QLatin1String(": ") + problem;
        return;
    }
    // Lines that look like an entry of a key being written but that the module passes
    // over: what Apple, and a person, reads there differs from the module.
    for (const EVyrStringsReader::Entry &entry : appleHere) {
        if (!plan->entries.contains(entry.key))
            continue;
        if (options.fix && alone(entry)) {
            const QString indent = text.left(int(text.size() - QStringView(text).trimmed().size()))
                                       .section(QLatin1Char('"'), 0, 0);
            for (int extra = entry.lastLine - entry.line; extra > 0; --extra)
                plan->file.removeLine(index + 1);
            plan->file.replaceLine(index,
                                   indent + entryLine(entry.key, plan->entries.value(entry.key)));
            run.written.insert(entry.key);
            plan->notes << QLatin1String("line ") + number + QLatin1String(": rewrote an entry of ")
                    + entry.key + QLatin1String(" that the module passed over");
        } else {
            run.shadowing << QLatin1String("line ") + number
                    + QLatin1String(": looks like an entry of ") + entry.key
                    + QLatin1String(" but the module passes it over (")
                    + QLatin1String(EVyrEntryScanner::describe(line.verdict)) + QLatin1String(")")
                    + (options.fix ? QStringLiteral(", and other entries share its "
                                                    "lines: fix it by hand")
                                   : QString());
        }
    }
}

// After every line: the missing keys appended, or the lines that shadow a written key said.
bool finish(StampRun &run, QString *error)
{
    EVyrStamp::FilePlan *plan = run.plan;
    const EVyrStamp::Options &options = run.options;
    const QStringList reserved = EVyrAgentSchema::keys();
    // Missing keys at the end: the reserved ones in their table order, then the others.
    QStringList missing;
    for (const QString &key : reserved) {
        if (plan->entries.contains(key) && !run.written.contains(key))
            missing << key;
    }
    for (auto it = plan->entries.cbegin(); it != plan->entries.cend(); ++it) {
        if (!reserved.contains(it.key()) && !run.written.contains(it.key()))
            missing << it.key();
    }
    QStringList &shadowing = run.shadowing;
    if (!shadowing.isEmpty()) {
        // Apple (and a person reading the file) would read something else than the module
        // for a key being written: the build would not carry what it says.
        std::reverse(shadowing.begin(), shadowing.end());
        *error = plan->path + QLatin1String(": ") + shadowing.join(QLatin1String("; "))
            + (options.fix ? QString() : QStringLiteral("; --fix rewrites such lines"));
        return false;
    }
    for (const QString &key : std::as_const(missing))
        plan->file.appendLine(entryLine(key, plan->entries.value(key)));
    QStringList &dropped = run.dropped;
    for (const QString &key : std::as_const(run.appleOnly)) {
        if (!dropped.contains(key))
            dropped << key;
    }
    if (!dropped.isEmpty()) {
        plan->removed = dropped;
        plan->notes << QLatin1String("removed the earlier agent data ")
                + dropped.join(QLatin1String(", "))
                + QLatin1String(" (the partner does not give it; --merge keeps it)");
    }
    return true;
}

} // namespace
} // namespace EVyrStampLines

bool EVyrStampLines::stamp(EVyrStamp::FilePlan *plan, const EVyrStamp::Options &options,
                           const QString &appleText, const EVyrStringsReader::Result &apple,
                           QString *error)
{
    const EVyrStringsReader::LineIndex appleLines(apple);
    StampRun run {plan, options, appleText, apple, appleLines, {}, {}, {}, {}};
    // Lines from the end, so that taking one out leaves the indexes before it as they are.
    for (int index = int(plan->file.lines().size()) - 1; index >= 0; --index) {
        const QString text = plan->file.lines().at(index).text;
        const EVyrEntryScanner::Line line = EVyrEntryScanner::scanLine(text);
        const QVector<EVyrStringsReader::Entry> appleHere = appleLines.startingOn(index + 1);
        const QString number = QString::number(index + 1);
        if (line.verdict == EVyrEntryScanner::Entry) {
            if (!stampEntryLine(run, index, text, line, appleHere, number, error))
                return false;
            continue;
        }
        stampOtherLine(run, index, text, line, appleHere, number);
    }
    return finish(run, error);
}
