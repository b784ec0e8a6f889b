/*
 * Compares two readings of one strings file, the module's line by line and Apple's of the whole
 * text, and reports where they part or where an entry cannot work as written. The three-argument
 * lintText() drives it: Apple's result is built and indexed first, then the scanner walks the
 * lines, and the number of Apple entries on each decides which step judges it. The steps share
 * their state through LintRun. Its set of reported lines keeps the letter-case check, which runs
 * after the walk, from adding to lines already spoken of.
 */
#include "evyragentlint.h"
#include "evyragentlint_p.h"

#include "evyragentschema.h"
#include "evyrdesktop.h"
#include "evyrentryscanner.h"
#include "evyrfirstseen.h"
#include "evyrstringsreader.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

using namespace EVyrAgentLintPrivate;

namespace {

using Finding = EVyrAgentLint::Finding;
using Reading = EVyrAgentLint::Reading;

// The reserved key that key equals but for letter case (caseVariant) or exactly, or null.
// Only the keys of key's length are compared (the schema's index): most keys of a large file
// are no reserved key.
const EVyrAgentKey *matchReserved(QStringView key, bool caseVariant)
{
    const EVyrAgentKey *const *sameLength = EVyrAgentSchema::index().ofLength(key.size());
    // The row ends at its first null or, when full, after ofOneLength slots.
    for (int i = 0; i < EVyrAgentSchema::Index::ofOneLength && sameLength[i]; ++i) {
        const QLatin1String reserved = sameLength[i]->key;
        const bool exact = key == reserved;
        // The two modes exclude each other: with a reserved key Abc, the key Abc matches only when
        // caseVariant is false, and ABC only when it is true.
        if (caseVariant ? !exact && key.compare(reserved, Qt::CaseInsensitive) == 0 : exact)
            return sameLength[i];
    }
    return nullptr;
}

QString reservedCaseVariant(QStringView key)
{
    const EVyrAgentKey *reserved = matchReserved(key, true);
    return reserved ? QString(reserved->key) : QString();
}

Reading reading(QStringView key, QStringView value)
{
    // Copies both views into strings, so that a finding can outlive the text they point into.
    return {true, key.toString(), value.toString()};
}

// An address jumpLinkAddress would refuse to open, as a finding (EVyrAgentLint::addressProblem).
bool checkAddress(int number, QStringView key, QStringView value, QVector<Finding> *findings)
{
    // Only a starting value: addressProblem() sets it whenever it returns a problem.
    EVyrAgentLint::Severity severity = EVyrAgentLint::Note;
    const QString problem = EVyrAgentLint::addressProblem(key, value, &severity);
    if (problem.isEmpty())
        return false;
    findings->append(
        {number,
         severity,
         QStringLiteral("not-a-web-link"),
         quoted(key) + QLatin1String(" is ") + quoted(value) + QLatin1String(", ") + problem,
         {},
         reading(key, value)});
    // True tells the caller that the line now has a finding and belongs in the reported set.
    return true;
}

} // namespace

// An empty result means no problem, and severity is then left untouched. The checks run from cheap
// acceptance to doubt: an empty value passes, then a web address, then, for a key that is no link
// key, a value that does not look like an address.
QString EVyrAgentLint::addressProblem(QStringView key, QStringView value, Severity *severity)
{
    if (value.isEmpty())
        return QString();
    const bool linkKey = EVyrAgentSchema::linkKindOf(key) >= 0;
    const QString address = value.toString();
    const QUrl url(address, QUrl::TolerantMode);
    if (EVyrDesktop::isWebAddress(url))
        return QString();
    if (!linkKey) {
        // Other extra values (an app's own texts, with colons and all) are no address and pass;
        // a web address with a user or password part is one all the same.
        static const QRegularExpression schemeForm(
            QStringLiteral("^(?:[a-z][a-z0-9+.-]*://|(?:file|javascript|vbscript|data|mailto):)"),
            QRegularExpression::CaseInsensitiveOption);
        if (!schemeForm.match(address).hasMatch())
            return QString();
    }
    if (severity)
        *severity = linkKey ? Error : Warning;
    const QString what = !url.userInfo().isEmpty()
        ? QLatin1String("a web address with a user or password part (") + url.userInfo()
            + QLatin1String("@), which a browser reads as a name on the host ") + url.host()
        : QStringLiteral("not a web address (http or https, with a host)");
    // The problem is the same for both sorts of key, but the consequence and the advice differ, as
    // does the severity above.
    return what
        + (linkKey ? QLatin1String(": jumpLinkAddress never opens this link; write the "
                                   "partner's https:// address")
                   : QLatin1String(": jumpLinkAddress(LinkOther) opens nothing for it; use an "
                                   "https:// address if the host opens it"));
}

QString EVyrAgentLint::severityName(Severity severity)
{
    switch (severity) {
    case Error:
        return QStringLiteral("error");
    case Warning:
        return QStringLiteral("warning");
    // Leaves the switch for the return below it, which also gives any value outside the
    // enumeration a name. Without a default case, a compiler can warn when a new severity is not
    // handled.
    case Note:
        break;
    }
    return QStringLiteral("note");
}

bool EVyrAgentLint::isReservedLike(const QString &key)
{
    // Both calls are needed, as the case-variant search passes over an exact match.
    return matchReserved(key, false) || matchReserved(key, true);
}

QString EVyrAgentLint::reservedFormOf(const QString &key)
{
    // The exact match goes first, so a key that is itself reserved is never answered with another
    // that differs from it in case.
    const EVyrAgentKey *reserved = matchReserved(key, false);
    if (!reserved)
        reserved = matchReserved(key, true);
    return reserved ? QString(reserved->key) : QString();
}

QVector<Finding> EVyrAgentLint::lintText(const QString &text)
{
    // One text serves as both readings, so only differences in parsing can show, none in decoding.
    return lintText(text, text);
}

QVector<Finding> EVyrAgentLint::lintText(const QString &text, const QString &appleText)
{
    // Zero says that no line is known to be undecodable. Both texts must come from the same file,
    // since the readings are paired by line number alone.
    return lintText(text, appleText, 0);
}

namespace {

constexpr EVyrAgentLint::Severity Note = EVyrAgentLint::Note;
constexpr EVyrAgentLint::Severity Warning = EVyrAgentLint::Warning;
constexpr EVyrAgentLint::Severity Error = EVyrAgentLint::Error;

// What one lint of a text shares between its steps.
struct LintRun
{
    // All five are references to locals of lintText(), so a LintRun must not outlive that call.
    const EVyrStringsReader::Result &apple;
    const EVyrStringsReader::LineIndex &appleLines;
    EVyrFirstSeen &firstSeen;
    // Lines that keyCaseFindings() passes over. Findings about the whole file and duplicate-key
    // findings do not enter their lines here.
    QSet<int> &reported;
    QVector<Finding> &findings;
};

// What is said of the whole file Apple reads: bytes it cannot convert (it then reads nothing
// of the file: apple is emptied), a rejection, a stop, a comment never closed.
void appleFileFindings(EVyrStringsReader::Result *appleResult, int notUtf8Line,
                       QVector<Finding> *out)
{
    EVyrStringsReader::Result &apple = *appleResult;
    QVector<Finding> &findings = *out;
    if (notUtf8Line > 0) {
        // Apple does not convert a file whose bytes are not the encoding they start as (UTF-8
        // unless a byte-order mark says otherwise): it reads nothing of it.
        apple = EVyrStringsReader::Result();
        // With ok false, the stop and open-comment checks below stay quiet, and lintText()
        // compares no line with Apple's reading.
        apple.ok = false;
        findings.append({notUtf8Line,
                         Error,
                         QStringLiteral("apple-cannot-decode"),
                         QStringLiteral("bytes that are not UTF-8 (or not the Unicode encoding "
                                        "the file's byte-order mark names): Apple cannot "
                                        "convert the file and reads none of its entries, the "
                                        "app's own included; save it as UTF-8"),
                         {},
                         {}});
    }
    // The second test keeps the failure set just above from being reported again as a rejection
    // with no line of its own.
    if (!apple.ok && notUtf8Line == 0) {
        findings.append({apple.errorLine,
                         Error,
                         QStringLiteral("apple-rejects"),
                         QLatin1String("Apple rejects the whole file here (") + apple.error
                             + QLatin1String("), so it reads none of its entries, the app's own "
                                             "included; fix this line"),
                         {},
                         {}});
    }
    // A stop is no rejection: ok stays true and the entries before it are kept, so the lines are
    // still compared afterwards.
    if (apple.ok && apple.stopLine > 0) {
        findings.append(
            {apple.stopLine,
             Error,
             QStringLiteral("apple-stops"),
             QLatin1String("Apple stops reading here (") + apple.stopReason
                 + QLatin1String(" where a key should start): it keeps the ")
                 + QString::number(apple.entries.size())
                 + QLatin1String(apple.entries.size() == 1 ? " entry" : " entries")
                 + QLatin1String(" before and reads none after, the app's own included; fix "
                                 "this line"),
             {},
             {}});
    }
    if (apple.ok && apple.openCommentLine > 0) {
        findings.append({apple.openCommentLine,
                         Warning,
                         QStringLiteral("open-comment"),
                         QStringLiteral("a comment opened here with /* is never closed, so "
                                        "Apple reads nothing after it: close it with */"),
                         {},
                         {}});
    }
}

// What the module's reading of an entry says by itself: a "HasAgent" that names no agent, an
// address never opened, a key set again with another value.
void moduleEntryFindings(LintRun &run, int number, QStringView key, QStringView value,
                         int hereCount)
{
    // Called for every line the module reads as an entry, even when Apple has no usable reading;
    // apple serves here only to decide who speaks about a repeated key.
    const EVyrStringsReader::Result &apple = run.apple;
    EVyrFirstSeen &firstSeen = run.firstSeen;
    QSet<int> &reported = run.reported;
    QVector<Finding> &findings = run.findings;
    // Only the exact spelling is judged here; a variant in letter case is an extra key, left to
    // keyCaseFindings().
    if (key == EVyrAgentSchema::agentKey() && value != EVyrAgentSchema::agentValue()) {
        findings.append({number,
                         Error,
                         QStringLiteral("has-agent-value"),
                         QLatin1String("HasAgent is ") + quoted(value)
                             + QLatin1String(", not \"1\": it names no agent; write "
                                             "\"HasAgent\" = \"1\"; or remove the line"),
                         {},
                         reading(key, value)});
        reported.insert(number);
    }
    if (checkAddress(number, key, value, &findings))
        reported.insert(number);
    EVyrFirstSeen::Slot &seen = firstSeen.slot(key);
    if (seen.line == 0) {
        // The agent key is left out because any value but the right one already has its own
        // finding above. When Apple's reading failed, no later step compares the line, so a
        // repeated key is reported here whatever hereCount is.
        firstSeen.fill(seen, key, value, number);
    } else if (seen.value != value && key != EVyrAgentSchema::agentKey()
               && !(apple.ok && hereCount == 0)) {
        // (An entry Apple does not read here is a commented one, said below.)
        findings.append({number,
                         Warning,
                         QStringLiteral("duplicate-key"),
                         QLatin1String("key ") + quoted(key)
                             + QLatin1String(" is set again with another value (first on "
                                             "line ")
                             + QString::number(seen.line)
                             + QLatin1String("): the module takes this later value; keep "
                                             "one of the two"),
                         {},
                         reading(key, value)});
    }
}

// Where Apple reads hereCount entries on the line: a finding unless both read the same one.
void appleLineFinding(LintRun &run, const EVyrEntryScanner::Line &line, int hereCount)
{
    const int number = line.number;
    const bool moduleReads = line.verdict == EVyrEntryScanner::Entry;
    const QStringView key = line.key;
    const QStringView value = line.value;
    const EVyrStringsReader::Result &apple = run.apple;
    const EVyrStringsReader::LineIndex &appleLines = run.appleLines;
    // Needs hereCount above 0, which lintText() checks. Apple's entries on one line stand next to
    // each other in the list, so the first index and the count cover them.
    const int firstIndex = appleLines.firstOn(number);
    const EVyrStringsReader::Entry &first = apple.entries.at(firstIndex);
    // One entry on each side, equal in key and value, is the only silent case. With two Apple
    // entries on the line, a finding follows even if the first one matches, because the module
    // reads no more than one per line.
    if (moduleReads && hereCount == 1 && first.key == key && first.value == value)
        return; // both read the same
    bool reservedHere = false;
    // All the entries are searched, not only the first: a reserved key in second place is lost to
    // the module just the same and must raise the severity.
    for (int index = firstIndex; index < firstIndex + hereCount; ++index)
        reservedHere |= EVyrAgentLint::isReservedLike(apple.entries.at(index).key);
    Finding finding;
    finding.line = number;
    finding.apple = reading(first.key, first.value);
    // The module's reading is filled in only on this branch; on the other one it stays empty,
    // which is the point of the finding.
    if (moduleReads) {
        reservedHere |= EVyrAgentLint::isReservedLike(key.toString());
        finding.code = QStringLiteral("reads-differently");
        finding.module = reading(key, value);
        finding.message = QLatin1String("Apple reads ") + entryText(first.key, first.value)
            + QLatin1String("; the module reads ") + entryText(key, value)
            + (first.escapes ? QLatin1String(": it keeps escapes as written; write the "
                                             "characters themselves")
                             : QLatin1String(": write the entry on one line of its own"));
    } else {
        finding.code = QStringLiteral("module-ignores");
        finding.message = QLatin1String("Apple reads ") + entryText(first.key, first.value)
            + QLatin1String("; ") + moduleMisses(line, first, hereCount);
    }
    // A difference in an ordinary key is a note, but one that touches a reserved key, or a variant
    // of one in letter case, is an error.
    finding.severity = reservedHere ? Error : Note;
    run.findings.append(finding);
    run.reported.insert(number);
}

// Where the module reads an entry and Apple reads none on the line.
void moduleOnlyFinding(LintRun &run, const EVyrEntryScanner::Line &line)
{
    // Reached only when Apple's reading is usable and has no entry on this line. The reason is
    // found by elimination: past the point where Apple stopped, within a value that spans lines,
    // or else within a comment.
    const int number = line.number;
    const QStringView key = line.key;
    const QStringView value = line.value;
    const EVyrStringsReader::Result &apple = run.apple;
    EVyrFirstSeen &firstSeen = run.firstSeen;
    // The module reads an entry where Apple reads none: inside a comment, or inside the
    // value of an entry that spans lines.
    const bool reservedKey = EVyrAgentSchema::isReserved(key);
    Finding finding;
    finding.line = number;
    finding.module = reading(key, value);
    // Negative when no entry of Apple's spans this line.
    const int inside = run.appleLines.insideOn(number);
    if (apple.stopLine > 0 && number > apple.stopLine) {
        finding.code = QStringLiteral("after-apple-stops");
        finding.message = QLatin1String("the module reads ") + entryText(key, value)
            + QLatin1String(", but Apple stopped reading at line ")
            + QString::number(apple.stopLine)
            + QLatin1String(" and reads nothing after it; fix that line");
    } else if (inside >= 0) {
        const EVyrStringsReader::Entry &outer = apple.entries.at(inside);
        finding.code = QStringLiteral("module-only");
        finding.message = QLatin1String("the module reads ") + entryText(key, value)
            + QLatin1String(" from inside the value of Apple's entry ") + quoted(outer.key)
            + QLatin1String(" (lines ") + QString::number(outer.line) + QChar(0x2013)
            + QString::number(outer.lastLine)
            + QLatin1String("); close that value before this line");
    } else {
        finding.code = QStringLiteral("commented-entry");
        finding.message = QLatin1String("the module reads ") + entryText(key, value)
            + QLatin1String(" from inside a comment, which Apple ignores")
            + (firstSeen.lineOf(key) != number
                   ? QLatin1String(", and it overrides the value of line ")
                       + QString::number(firstSeen.lineOf(key))
                   : QString())
            + QLatin1String("; delete the line, or break the entry in it (drop its \";\")");
    }
    // Never below a warning, unlike in appleLineFinding(): here the module acts on an entry that
    // Apple does not have at all.
    finding.severity = reservedKey ? Error : Warning;
    run.findings.append(finding);
    run.reported.insert(number);
}

// Keys that miss a reserved key by letter case, where nothing else is said of the line.
void keyCaseFindings(LintRun &run)
{
    // Has to run after the walk, when the reported set is complete. Each key comes up once, with
    // the line and value of its first entry.
    for (const EVyrFirstSeen::Slot &seen : run.firstSeen.all()) {
        // The table also hands out its unfilled slots.
        if (seen.line == 0)
            continue;
        const QString reserved = reservedCaseVariant(seen.key);
        // An exact reserved key gives an empty variant and so passes, as does an ordinary key.
        if (reserved.isEmpty() || run.reported.contains(seen.line))
            continue;
        run.findings.append(
            {seen.line,
             Warning,
             QStringLiteral("key-case"),
             QLatin1String("key ") + quoted(seen.key)
                 + QLatin1String(" differs from the reserved key ") + quoted(reserved)
                 + QLatin1String(" only in letter case, so it is an extra key; write ")
                 + quoted(reserved),
             {},
             reading(seen.key, seen.value)});
    }
}

} // namespace

QVector<Finding> EVyrAgentLint::lintText(const QString &text, const QString &appleText,
                                         int notUtf8Line)
{
    QVector<Finding> findings;
    EVyrStringsReader::Result apple = EVyrStringsReader::read(appleText);
    // Must come before the index is built: it may replace the whole result with an empty one, and
    // the index has to describe what is left.
    appleFileFindings(&apple, notUtf8Line, &findings);
    const EVyrStringsReader::LineIndex appleLines(apple);

    // Key: line and value of its first entry (views into text, so that nothing is copied).
    EVyrFirstSeen firstSeen(apple.entries.size());
    QSet<int> reported;
    LintRun run {apple, appleLines, firstSeen, reported, findings};
    int moduleEntries = 0;
    EVyrEntryScanner scanner(text);
    EVyrEntryScanner::Line line;
    while (scanner.nextLine(&line)) {
        const bool moduleReads = line.verdict == EVyrEntryScanner::Entry;
        // Taken for lines without a module entry too, since Apple may read an entry that the
        // module ignores.
        const int hereCount = appleLines.countOn(line.number);
        if (moduleReads) {
            ++moduleEntries;
            // Goes before the comparison below, because moduleOnlyFinding() looks up the key's
            // first line, which is recorded here.
            moduleEntryFindings(run, line.number, line.key, line.value, hereCount);
        }
        // Without a usable reading from Apple, every module entry would look like one that Apple
        // misses; the finding about the whole file has already said why.
        if (!apple.ok)
            continue;
        if (hereCount > 0)
            appleLineFinding(run, line, hereCount);
        else if (moduleReads)
            moduleOnlyFinding(run, line);
    }
    keyCaseFindings(run);
    if (moduleEntries == 0 && apple.entries.isEmpty() && apple.ok)
        findings.append({0,
                         Note,
                         QStringLiteral("no-entries"),
                         QStringLiteral("the file holds no entry"),
                         {},
                         {}});
    // The file-wide findings were added first and the letter-case ones last, so they are put in
    // line order here. A stable sort keeps findings on one line in the order they were made, such
    // as a wrong agent value before a repeated key.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &a, const Finding &b) { return a.line < b.line; });
    return findings;
}
