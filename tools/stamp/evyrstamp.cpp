/*
 * Plans, shows and applies edits of agent keys in a bundle's per-language agent files, and copies
 * bundles. parseAgent reads the wanted data from JSON; planPut and planRemove turn it, or a list
 * of keys, into FilePlans held in memory; diff prints those plans and apply writes them, then
 * reads them back through the module's own classes. planPut compares two readings of each file,
 * the module's line scanner and Apple's strings reader, because a line may be an entry to one and
 * not to the other. A plan keeps the file's earlier bytes, which apply needs to skip unchanged
 * files and to undo.
 */
#include "evyrstamp.h"

#include "evyrdatacenter.h"
#include "evyrentryscanner.h"
#include "evyrmacdealer.h"
#include "evyrsafefile.h"
#include "evyrstringsreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(Q_OS_MACOS)
#include <sys/clonefile.h>
#elif defined(Q_OS_LINUX)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace {

const QLatin1String hasAgentKey("HasAgent");

// Whether the entry rule can carry text as a key or a value: one line, no double quote.
QString uncarriable(const QString &text)
{
    // The result names the obstacle, ready to be put into an error message; an empty string means
    // that the text fits.
    if (text.contains(QLatin1Char('"')))
        return QStringLiteral("a double quote");
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return QStringLiteral("a line break");
    return QString();
}

// Nothing is escaped, so key and value must have passed uncarriable() first: a quote inside a
// value would end it early.
QString entryLine(const QString &key, const QString &value)
{
    return QLatin1Char('"') + key + QLatin1String("\" = \"") + value + QLatin1String("\";");
}

// The offsets of a module entry on its line: from the line's first double quote to the end of
// its `";`, and the value inside it.
struct Stretch
{
    // Offsets count UTF-16 units from the start of the line, and both ends are exclusive. In "A" =
    // "b"; the entry runs from 0 to 10 and the value from 7 to 8.
    int start = 0;
    int end = 0;
    int valueStart = 0;
    int valueEnd = 0;
};

// Finds the value by pointer difference, so line must have been scanned from this very text and
// hold views into it; a line scanned from another copy of the string would give meaningless
// offsets.
Stretch stretchOf(const QString &text, const EVyrEntryScanner::Line &line)
{
    Stretch stretch;
    stretch.valueStart = int(line.value.utf16() - QStringView(text).utf16());
    stretch.valueEnd = stretch.valueStart + int(line.value.size());
    stretch.start = int(text.indexOf(QLatin1Char('"')));
    // The 2 steps over the closing quote and the semicolon that follow the value directly in an
    // entry.
    stretch.end = stretch.valueEnd + 2;
    return stretch;
}

// Takes an entry out of its line; the line goes when nothing but blanks or an empty comment
// is left of it.
void removeEntry(EVyrAgentFile *file, int index, const QString &text,
                 const EVyrEntryScanner::Line &line)
{
    // Works out what the line looks like without the entry. For // "HasAgent" = "1"; only the
    // slashes and a blank remain and the whole line goes, while a real remark after the entry is
    // kept. Removing a line shifts the ones after it, which is why callers walk the file from its
    // end.
    const Stretch stretch = stretchOf(text, line);
    const QString rest = text.left(stretch.start) + text.mid(stretch.end);
    QString bare = rest;
    bare.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    if (bare.isEmpty() || bare == QLatin1String("//") || bare == QLatin1String("/**/"))
        file->removeLine(index);
    else
        file->replaceLine(index, rest);
}

// Apple's entries by the line they start on (a line with an entry the module reads but Apple
// does not is inside a comment).
struct AppleLines
{
    bool ok = false; ///< false where Apple rejects the file: then nothing is known of comments
    QMap<int, QVector<EVyrStringsReader::Entry>> entries;
};

AppleLines appleLines(const EVyrAgentFile &file)
{
    // The lines are joined with plain \n whatever their own endings are, so that the reader's line
    // numbers match positions in file.lines(). Those numbers start at 1: the entry of index 0 is
    // found under 1.
    QString text;
    for (const EVyrAgentFile::Line &line : file.lines())
        text += line.text + QLatin1Char('\n');
    AppleLines lines;
    const EVyrStringsReader::Result result = EVyrStringsReader::read(text);
    lines.ok = result.ok;
    // Several entries can start on one line, hence a list for each line.
    for (const EVyrStringsReader::Entry &entry : result.entries)
        lines.entries[entry.line].append(entry);
    return lines;
}

// The codes to stamp: the given ones (each must name a folder of the bundle), or every table
// folder the bundle has.
bool codesToStamp(EVyrMacDealer &dealer, const QString &resources, const QStringList &wanted,
                  QStringList *codes, QString *error)
{
    // All given codes are checked before any is collected, so one bad code stops the run and
    // leaves codes empty.
    const QStringList table = dealer.languageCodes();
    for (const QString &code : wanted) {
        if (!table.contains(code)) {
            *error = QLatin1String("unknown language code '") + code
                + QLatin1String("'; the codes are ") + table.join(QLatin1String(", "));
            return false;
        }
        if (!QFileInfo(resources + QLatin1Char('/') + dealer.getTransitionLang(code)
                       + QLatin1String(".lproj"))
                 .isDir()) {
            *error = QLatin1String("the bundle has no ") + dealer.getTransitionLang(code)
                + QLatin1String(".lproj for language ") + code;
            return false;
        }
    }
    // Walking the table, not the given list, yields table order and takes a code given twice only
    // once.
    for (const QString &code : table) {
        const bool present = QFileInfo(resources + QLatin1Char('/') + dealer.getTransitionLang(code)
                                       + QLatin1String(".lproj"))
                                 .isDir();
        if ((wanted.isEmpty() && present) || wanted.contains(code))
            codes->append(code);
    }
    // Reached only when no codes were given, since a given code without a folder has already
    // failed above.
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
    // A missing file is no error: exists is left as it was, and the plan's still empty file gets
    // filled by planPut or passed over by planRemove.
    const EVyrSafeFile::Outcome probe = EVyrSafeFile::probe(plan->path);
    if (probe.status == EVyrSafeFile::Missing)
        return true;
    QString problem;
    // The raw bytes are kept beside the parsed lines because undoing must put back exactly what
    // was there, and apply and diff compare against them to find unchanged files.
    if (!EVyrSafeFile::readBytes(plan->path, &plan->before).ok()
        || !plan->file.load(plan->path, &problem)) {
        *error = plan->path + QLatin1String(": ")
            + (problem.isEmpty() ? EVyrSafeFile::describe(probe) : problem);
        return false;
    }
    plan->exists = true;
    return true;
}

// QSaveFile writes to a temporary file and puts it in place only in commit(), so a write that
// fails halfway leaves the old file as it was.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = path + QLatin1String(": ") + file.errorString();
        return false;
    }
    return true;
}

// What the module reads back, against what was asked.
QStringList mismatches(const QString &resources, const EVyrStamp::FilePlan &plan,
                       const EVyrStamp::Options &options)
{
    QStringList problems;
    const QStringList reserved = EVyrMacDealer::reservedKeys();
    // A new dealer reads the files from disk, so the comparison covers what was really written and
    // not what the plan holds in memory.
    EVyrMacDealer dealer(resources);
    if (!dealer.setLanguageChange(plan.code))
        return {plan.path + QLatin1String(": the module cannot read it back")};
    const QHash<QString, QString> extras = dealer.extraEntries();
    // Maps a key to the getter that reports it, by its position in reservedKeys(): 0 to 4 are the
    // flag, channel, main product id, product id and home string, and from 5 on come the link
    // kinds, so position 7 asks for link kind 2. The order of reservedKeys() and these cases must
    // stay in step. A key that is not reserved is looked up among the extras.
    const auto read = [&](const QString &key) -> QString {
        const int index = int(reserved.indexOf(key));
        switch (index) {
        case -1:
            return extras.value(key);
        case 0:
            return dealer.hasAgentInfo() ? QStringLiteral("1") : QString();
        case 1:
            return dealer.getChannel();
        case 2:
            return dealer.getMainPID();
        case 3:
            return dealer.getPID();
        case 4:
            return dealer.getHomeAddressForAboutShow();
        default:
            return dealer.getLinkAddress(index - 5, QString());
        }
    };
    for (auto it = plan.entries.cbegin(); it != plan.entries.cend(); ++it) {
        const bool flag = it.key() == hasAgentKey;
        // The flag has only two readable states, so any value but "1" is expected back as empty: a
        // written "0" matches an agent that is off.
        const QString wanted =
            flag ? (it.value() == QLatin1String("1") ? it.value() : QString()) : it.value();
        const QString got = read(it.key());
        // An extra key that is absent also reads as an empty string, so a wanted empty value would
        // seem to match; the contains test tells the two apart.
        if (got != wanted || (!reserved.contains(it.key()) && !extras.contains(it.key())))
            problems << plan.path + QLatin1String(": the module reads ") + it.key()
                    + QLatin1String(" as \"") + got + QLatin1String("\", not \"") + wanted
                    + QLatin1Char('"');
    }
    for (const QString &key : plan.removed) {
        const QString got = read(key);
        // A removed key does not always read as empty: the channel getter is expected to answer
        // SEO once its entry is gone. An extra key must be absent altogether, since an empty value
        // would still be an entry.
        const bool gone = reserved.contains(key)
            ? (key == QLatin1String("ChannelString") ? got == QLatin1String("SEO") : got.isEmpty())
            : !extras.contains(key);
        if (!gone)
            problems << plan.path + QLatin1String(": the module still reads ") + key;
    }
    if (options.hasConfiguration && plan.entries.value(hasAgentKey) == QLatin1String("1")) {
        // The data center answers with the agent's own data where the agent applies.
        EVyrDataCenter center(resources);
        center.initData(options.configuration);
        center.setLanguageChange(plan.code);
        // Starts at 5 because only link kinds are compared here, with the same index shift as in
        // the read lambda above.
        for (int index = 5; index < reserved.size(); ++index) {
            const QString key = reserved.at(index);
            if (plan.entries.contains(key)
                && center.getLinkAddress(index - 5, QString()) != plan.entries.value(key))
                problems << plan.path + QLatin1String(": the data center answers ") + key
                        + QLatin1String(" with \"") + center.getLinkAddress(index - 5, QString())
                        + QLatin1Char('"');
        }
    }
    return problems;
}

// A unified diff of two line lists (Myers' greedy algorithm: quick where they differ little).
QString unifiedDiff(const QStringList &a, const QStringList &b, bool aEnds, bool bEnds)
{
    // Diagonal k holds the points with x - y = k, and v[max + k] is the furthest x reached on it;
    // adding max keeps the index from going negative. Round d tries all scripts with d insertions
    // and deletions, so the first round to reach (n, m) has found a shortest one. At worst that is
    // n + m, everything deleted and everything inserted.
    const int n = int(a.size());
    const int m = int(b.size());
    const int max = n + m;
    QVector<int> v(2 * max + 2, 0);
    QVector<QVector<int>> trace;
    int found = -1;
    for (int d = 0; d <= max && found < 0; ++d) {
        // The copy is taken before round d changes v, so trace[d] holds the state after round d -
        // 1, which is what the walk back needs.
        trace.append(v);
        for (int k = -d; k <= d; k += 2) {
            // Takes whichever neighbour diagonal got further: from k + 1 by an insertion, which
            // keeps x, or from k - 1 by a deletion, which adds one. At the two edges only one
            // neighbour exists.
            int x = (k == -d || (k != d && v[max + k - 1] < v[max + k + 1])) ? v[max + k + 1]
                                                                             : v[max + k - 1] + 1;
            int y = x - k;
            // Equal lines cost nothing, so each path slides along them as far as it can.
            while (x < n && y < m && a.at(x) == b.at(y)) {
                ++x;
                ++y;
            }
            v[max + k] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    // Walk back to the edit script: ' ' kept, '-' from a, '+' from b.
    QVector<QPair<char, int>> script; // (op, index in a or b)
    int x = n;
    int y = m;
    // Repeats the choice made in each round, from the end backwards, and prepends so that the
    // script comes out in reading order. For a = [x] and b = [y] found is 2: the walk first yields
    // the insertion of y, then the deletion of x in front of it. The test for down must stay the
    // same as the one in the forward loop, or the walk leaves the recorded path.
    for (int d = found; d > 0; --d) {
        const QVector<int> &pv = trace.at(d);
        const int k = x - y;
        const bool down = k == -d || (k != d && pv[max + k - 1] < pv[max + k + 1]);
        const int prevK = down ? k + 1 : k - 1;
        const int prevX = pv[max + prevK];
        const int prevY = prevX - prevK;
        // The kept lines at the end of a round come after its one edit, so they are taken off
        // first.
        while (x > prevX && y > prevY) {
            script.prepend({' ', --x});
            --y;
        }
        if (down)
            script.prepend({'+', --y});
        else
            script.prepend({'-', --x});
    }
    // What remains is round 0, the common lines at the start, where x and y are equal.
    while (x > 0) {
        script.prepend({' ', --x});
        --y;
    }

    // Hunks of three lines of context.
    QString out;
    const int context = 3;
    int i = 0;
    while (i < script.size()) {
        if (script.at(i).first == ' ') {
            ++i;
            continue;
        }
        int start = std::max(0, i - context);
        int end = i;
        int lastChange = i;
        // Goes on while changes are close enough for their context to touch. With five kept lines
        // between two changes they share a hunk; with six, the first hunk ends after three of them
        // and the next begins with the other three, so hunks never overlap.
        while (end < script.size() && end - lastChange <= 2 * context) {
            if (script.at(end).first != ' ')
                lastChange = end;
            ++end;
        }
        end = std::min<int>(int(script.size()), lastChange + context + 1);
        int aStart = 0;
        int bStart = 0;
        // Counts the lines of each side before the hunk: an insertion takes no place in a, a
        // deletion none in b.
        for (int j = 0; j < start; ++j) {
            aStart += script.at(j).first != '+';
            bStart += script.at(j).first != '-';
        }
        int aCount = 0;
        int bCount = 0;
        QString body;
        for (int j = start; j < end; ++j) {
            const char op = script.at(j).first;
            const QString &text = op == '+' ? b.at(script.at(j).second) : a.at(script.at(j).second);
            body += QLatin1Char(op) + text + QLatin1Char('\n');
            aCount += op != '+';
            bCount += op != '-';
            // The marker belongs right after the last line of the side that lacks its final line
            // break. A kept line stands for both sides, so it gets the marker when either one
            // lacks it.
            const bool lastOfA = op != '+' && script.at(j).second == n - 1;
            const bool lastOfB = op != '-' && script.at(j).second == m - 1;
            if ((op == '-' && lastOfA && !aEnds) || (op == '+' && lastOfB && !bEnds)
                || (op == ' ' && ((lastOfA && !aEnds) || (lastOfB && !bEnds))))
                body += QLatin1String("\\ No newline at end of file\n");
        }
        // Line numbers start at 1, but a side with no lines in the hunk gives the number of the
        // line before it: a new file of four lines has the header @@ -0,0 +1,4 @@.
        out += QStringLiteral("@@ -%1,%2 +%3,%4 @@\n")
                   .arg(aCount ? aStart + 1 : aStart)
                   .arg(aCount)
                   .arg(bCount ? bStart + 1 : bStart)
                   .arg(bCount)
            + body;
        i = end;
    }
    return out;
}

} // namespace

// Fills agent as it goes, so after a false return it may hold part of the data and should not be
// used. The dealer is made without a folder because only its table of codes is asked for.
bool EVyrStamp::parseAgent(const QJsonObject &object, Agent *agent, QString *error)
{
    const QStringList table = EVyrMacDealer(QString()).languageCodes();
    const auto entries = [error](const QJsonValue &value, const QString &where,
                                 QMap<QString, QString> *out) {
        // An absent member is fine and adds nothing; one that is present but not an object, null
        // included, is an error.
        if (value.isUndefined())
            return true;
        if (!value.isObject()) {
            *error = where + QLatin1String(" must be an object of keys and string values");
            return false;
        }
        const QJsonObject map = value.toObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!it.value().isString()) {
                *error = where + QLatin1String(".") + it.key()
                    + QLatin1String(" must be a string (the module reads text only)");
                return false;
            }
            // A link the module would never open is no partner data to ship.
            const QString value = it.value().toString();
            // Only keys that name a link kind are checked, and an empty value passes, so a partner
            // can blank a link on purpose.
            if (!value.isEmpty() && EVyrMacDealer::linkKindOf(it.key()) >= 0
                && !EVyrMacDealer::isWebAddress(QUrl(value, QUrl::TolerantMode))) {
                *error = where + QLatin1String(".") + it.key() + QLatin1String(" is \"") + value
                    + QLatin1String("\", not a web address (http or https, with a host): the "
                                    "module's jumpLinkAddress never opens it; give the partner's "
                                    "https:// address");
                return false;
            }
            out->insert(it.key(), value);
        }
        return true;
    };
    // An unknown member is refused, because a misspelt "languages" would otherwise drop its data
    // without a word.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() != QLatin1String("all") && it.key() != QLatin1String("languages")
            && it.key() != QLatin1String("name")) {
            *error = QLatin1String("unknown member \"") + it.key()
                + QLatin1String("\" (give \"all\" and \"languages\")");
            return false;
        }
    }
    if (!entries(object.value(QLatin1String("all")), QStringLiteral("all"), &agent->all))
        return false;
    const QJsonValue languages = object.value(QLatin1String("languages"));
    if (!languages.isUndefined() && !languages.isObject()) {
        *error = QStringLiteral("languages must be an object of language codes");
        return false;
    }
    // For an absent member this gives an empty object, and the loop below does nothing.
    const QJsonObject perLanguage = languages.toObject();
    for (auto it = perLanguage.begin(); it != perLanguage.end(); ++it) {
        if (!table.contains(it.key())) {
            *error = QLatin1String("languages.") + it.key()
                + QLatin1String(": not a language code; the codes are ")
                + table.join(QLatin1String(", "));
            return false;
        }
        // The subscript creates the language's map before it is filled, so a code with an empty
        // object still appears in agent->languages.
        if (!entries(it.value(), QLatin1String("languages.") + it.key(),
                     &agent->languages[it.key()]))
            return false;
    }
    return true;
}

bool EVyrStamp::resourcesOf(const QString &bundle, QString *resources, QString *error)
{
    // Contents/Resources is tried first; the second form accepts a Contents folder given directly.
    // The result is absolute and cleaned, and it is set only on success.
    for (const QString &candidate :
         {bundle + QLatin1String("/Contents/Resources"), bundle + QLatin1String("/Resources")}) {
        if (QFileInfo(candidate).isDir()) {
            *resources = QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
            return true;
        }
    }
    *error = bundle + QLatin1String(": not an .app bundle with a Contents/Resources folder");
    return false;
}

// Builds one plan per language and writes nothing to disk. After an error, plans may already hold
// the languages that came before the failing one, so the caller must not apply them.
bool EVyrStamp::planPut(const QString &resources, const Agent &agent, const Options &options,
                        QVector<FilePlan> *plans, QStringList *notes, QString *error)
{
    EVyrMacDealer dealer(resources);
    QStringList codes;
    if (!codesToStamp(dealer, resources, options.languages, &codes, error))
        return false;
    // A partner file may cover more languages than a bundle has, or than --lang names.
    for (auto it = agent.languages.cbegin(); it != agent.languages.cend(); ++it) {
        // The note is given only when no languages were chosen: with a chosen list, leaving out
        // the others is what was asked for.
        if (!codes.contains(it.key()) && options.languages.isEmpty())
            notes->append(QLatin1String("languages.") + it.key()
                          + QLatin1String(": the bundle has no ")
                          + dealer.getTransitionLang(it.key()) + QLatin1String(".lproj; left out"));
    }
    const QStringList reserved = EVyrMacDealer::reservedKeys();
    for (const QString &code : std::as_const(codes)) {
        FilePlan plan;
        plan.code = code;
        plan.path = dealer.agentFilePath(code);
        // The common entries come first and the language's own are put over them: with
        // ChannelString "a" under all and "b" under languages.en, en gets "b" and the rest "a".
        plan.entries = agent.all;
        for (auto it = agent.languages.value(code).cbegin();
             it != agent.languages.value(code).cend(); ++it)
            plan.entries.insert(it.key(), it.value());
        // Runs before the file is even loaded, since entryLine() and the value replacement below
        // put text into the file unescaped.
        for (auto it = plan.entries.cbegin(); it != plan.entries.cend(); ++it) {
            for (const QString &part : {it.key(), it.value()}) {
                const QString problem = uncarriable(part);
                if (!problem.isEmpty()) {
                    *error = code + QLatin1String(": ") + it.key()
                        + QLatin1String(": the agent file cannot carry ") + problem
                        + QLatin1String(" in a key or value (the module's entries are one line, "
                                        "without double quotes)");
                    return false;
                }
            }
        }
        if (!loadPlanFile(&plan, error))
            return false;

        // Lines from the end, so that taking one out leaves the indexes before it as they are.
        const AppleLines apple = appleLines(plan.file);
        QSet<QString> written;
        for (int index = int(plan.file.lines().size()) - 1; index >= 0; --index) {
            const QString text = plan.file.lines().at(index).text;
            const EVyrEntryScanner::Line line = EVyrEntryScanner::scanLine(text);
            const QVector<EVyrStringsReader::Entry> appleHere = apple.entries.value(index + 1);
            const QString number = QString::number(index + 1);
            // The module reads this line as an entry. A key outside the plan is left untouched.
            if (line.verdict == EVyrEntryScanner::Entry) {
                const QString key = line.key.toString();
                if (!plan.entries.contains(key))
                    continue;
                // Apple finding no entry on a line the module reads means that the line sits in a
                // comment. If Apple rejects the file this cannot be known, and no line is treated
                // as commented.
                const bool commented = apple.ok && appleHere.isEmpty();
                if (commented && options.fix) {
                    plan.notes << QLatin1String("line ") + number + QLatin1String(": removed ")
                            + key + QLatin1String(" from a comment, where the module read it");
                    // The key is not added to written here, so unless another line carries it, it
                    // is appended at the end as a live entry.
                    removeEntry(&plan.file, index, text, line);
                    continue;
                }
                const Stretch stretch = stretchOf(text, line);
                // Only the value between its quotes changes; indentation, spacing and a remark
                // after the entry stay as they were.
                plan.file.replaceLine(index,
                                      text.left(stretch.valueStart) + plan.entries.value(key)
                                          + text.mid(stretch.valueEnd));
                // The loop does not stop at the first match, so a key that occurs twice gets the
                // new value in both places and it does not matter which one a reader prefers.
                written.insert(key);
                if (commented)
                    plan.notes << QLatin1String("line ") + number
                            + QLatin1String(": the module reads ") + key
                            + QLatin1String(" from inside a comment; it now says the new value "
                                            "too (--fix takes it out)");
                continue;
            }
            // Lines that look like an entry of a key being written but that the module passes
            // over: what Apple, and a person, reads there differs from the module.
            for (const EVyrStringsReader::Entry &entry : appleHere) {
                if (!plan.entries.contains(entry.key))
                    continue;
                // Rewriting replaces the whole line, so it is done only when a single entry starts
                // there; with more, the others would be lost.
                if (options.fix && appleHere.size() == 1) {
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
                    plan.notes << QLatin1String("line ") + number
                            + QLatin1String(": looks like an entry of ") + entry.key
                            + QLatin1String(" but the module passes it over (")
                            + QLatin1String(EVyrEntryScanner::describe(line.verdict))
                            + QLatin1String(")")
                            + (options.fix ? QStringLiteral("; several entries on the line: fix "
                                                            "it by hand")
                                           : QStringLiteral("; --fix rewrites it"));
                }
            }
        }
        // Missing keys at the end: the reserved ones in their table order, then the others.
        QStringList missing;
        // Only keys that no line took up are added, so stamping the same data again appends
        // nothing.
        for (const QString &key : reserved) {
            if (plan.entries.contains(key) && !written.contains(key))
                missing << key;
        }
        for (auto it = plan.entries.cbegin(); it != plan.entries.cend(); ++it) {
            if (!reserved.contains(it.key()) && !written.contains(it.key()))
                missing << it.key();
        }
        for (const QString &key : std::as_const(missing))
            plan.file.appendLine(entryLine(key, plan.entries.value(key)));
        // A plan is kept even when nothing changed in it: apply still reads it back, and apply and
        // diff compare bytes to see that there is nothing to write or show.
        plans->append(plan);
    }
    return true;
}

// Takes out each line entry the module reads for the given keys, also where it sits inside a
// comment, because the module would go on reading it there. Lines the module passes over are left
// alone. Like planPut, it writes nothing to disk.
bool EVyrStamp::planRemove(const QString &resources, const QStringList &keys,
                           const Options &options, QVector<FilePlan> *plans, QString *error)
{
    EVyrMacDealer dealer(resources);
    QStringList codes;
    if (!codesToStamp(dealer, resources, options.languages, &codes, error))
        return false;
    // No keys given means all reserved ones; extra keys go only when they are named.
    const QStringList remove = keys.isEmpty() ? EVyrMacDealer::reservedKeys() : keys;
    for (const QString &code : std::as_const(codes)) {
        FilePlan plan;
        plan.code = code;
        plan.path = dealer.agentFilePath(code);
        if (!loadPlanFile(&plan, error))
            return false;
        if (!plan.exists)
            continue; // nothing to take out
        // Lists the keys asked for, not those found, so that apply checks that each one is gone
        // even if the file never had it.
        plan.removed = remove;
        for (int index = int(plan.file.lines().size()) - 1; index >= 0; --index) {
            const QString text = plan.file.lines().at(index).text;
            const EVyrEntryScanner::Line line = EVyrEntryScanner::scanLine(text);
            // Duplicates go too, since the loop passes over all lines; going backwards keeps the
            // indexes still to be visited valid.
            if (line.verdict == EVyrEntryScanner::Entry && remove.contains(line.key.toString()))
                removeEntry(&plan.file, index, text, line);
        }
        plans->append(plan);
    }
    return true;
}

// Works in two steps: first it writes all changed files, then it reads every plan back through the
// module. A failure in either step runs restore over the files written so far, so that a bundle is
// not left with some languages stamped and others not.
bool EVyrStamp::apply(const QString &resources, const QVector<FilePlan> &plans,
                      const Options &options, QString *error)
{
    // Points into plans, so that vector must not change while restore may still run. A file joins
    // the list only after its write succeeded; the one that failed still has its old content.
    QVector<const FilePlan *> written;
    const auto restore = [&written]() {
        QString ignored;
        for (const FilePlan *plan : std::as_const(written)) {
            // A file that existed gets its earlier bytes back; one that this call created is
            // deleted.
            if (plan->exists)
                writeFile(plan->path, plan->before, &ignored);
            else
                QFile::remove(plan->path);
        }
    };
    for (const FilePlan &plan : plans) {
        const QByteArray after = plan.file.bytes();
        // An unchanged file is not rewritten. The test for exists matters for a new file with no
        // lines: its bytes equal the empty before, and it must still be created.
        if (plan.exists && after == plan.before)
            continue;
        if (!writeFile(plan.path, after, error)) {
            restore();
            *error += QStringLiteral("; every file is as it was");
            return false;
        }
        written.append(&plan);
    }
    QStringList problems;
    // Includes the plans skipped above: a file that already held the wanted text must also read
    // back as asked.
    for (const FilePlan &plan : plans)
        problems += mismatches(resources, plan, options);
    if (!problems.isEmpty()) {
        restore();
        *error = problems.join(QLatin1String("; ")) + QLatin1String("; every file is as it was");
        return false;
    }
    return true;
}

// Shows the plans as one unified diff and leaves out files that would not change. The old side is
// loaded from disk again, so this has to run before apply; afterwards both sides would be the
// same.
QString EVyrStamp::diff(const QVector<FilePlan> &plans)
{
    QString out;
    for (const FilePlan &plan : plans) {
        const QByteArray after = plan.file.bytes();
        if (plan.exists && after == plan.before)
            continue;
        QStringList before;
        bool beforeEnds = true;
        if (plan.exists) {
            EVyrAgentFile old;
            QString ignored;
            old.load(plan.path, &ignored);
            for (const EVyrAgentFile::Line &line : old.lines())
                before << line.text;
            // A last line without an ending of its own means that the file stops without a line
            // break. A file with no lines counts as properly ended, so it gets no marker.
            beforeEnds = old.lines().isEmpty() || !old.lines().last().end.isEmpty();
        }
        QStringList lines;
        for (const EVyrAgentFile::Line &line : plan.file.lines())
            lines << line.text;
        const bool afterEnds =
            plan.file.lines().isEmpty() || !plan.file.lines().last().end.isEmpty();
        // The path follows a and b directly, so one that begins with a slash gives the usual
        // prefixes: /x/en.lproj becomes a/x/en.lproj.
        out += (plan.exists ? QLatin1String("--- a") + plan.path : QStringLiteral("--- /dev/null"))
            + QLatin1Char('\n') + QLatin1String("+++ b") + plan.path + QLatin1Char('\n')
            + unifiedDiff(before, lines, beforeEnds, afterEnds);
    }
    return out;
}

namespace {

#ifdef Q_OS_UNIX
// Copies one file, link or folder and calls itself for what a folder holds. The target must not
// exist yet: mkdir and O_EXCL both fail on an existing one, so nothing is overwritten. cloned is
// only ever set to false here; the caller sets it to true first, and it stays so only if no file
// had to be copied byte by byte.
bool copyTree(const QByteArray &from, const QByteArray &to, bool *cloned, QString *error)
{
    struct stat info;
    // lstat looks at a link itself, where stat would follow it and turn the links inside a bundle
    // into full copies.
    if (::lstat(from.constData(), &info) != 0) {
        *error = QFile::decodeName(from) + QLatin1String(": ")
            + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        QByteArray target(4096, '\0');
        // readlink does not end the text with a zero byte, so its length has to be used to cut the
        // target. The target is copied as it stands, so a relative link stays relative.
        const ssize_t length = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (length < 0 || ::symlink(target.left(int(length)).constData(), to.constData()) != 0) {
            *error = QFile::decodeName(to) + QLatin1String(": cannot copy the link");
            return false;
        }
        return true;
    }
    if (S_ISDIR(info.st_mode)) {
        // The mask drops the file type bits and leaves the permission bits; the process's umask
        // still applies to them.
        if (::mkdir(to.constData(), info.st_mode & 07777) != 0) {
            *error = QFile::decodeName(to) + QLatin1String(": ")
                + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // Hidden brings in dot files and System brings in broken links and special files, so that
        // these are copied or refused instead of silently left out. Without NoDotAndDotDot the
        // recursion would never end.
        const QStringList names =
            QDir(QFile::decodeName(from))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            const QByteArray part = '/' + QFile::encodeName(name);
            if (!copyTree(from + part, to + part, cloned, error))
                return false;
        }
        return true;
    }
    // Device files, sockets and pipes are refused before open(), which could block on a pipe.
    if (!S_ISREG(info.st_mode)) {
        *error = QFile::decodeName(from) + QLatin1String(": not an ordinary file, folder or link");
        return false;
    }
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    const int out = in < 0
        ? -1
        : ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    bool ok = in >= 0 && out >= 0;
#ifdef Q_OS_LINUX
    // FICLONE lets both files share their blocks on file systems that can do so, such as Btrfs or
    // XFS. It takes the whole file at once, so nothing is left to copy and cloned stays as it was.
    if (ok && ::ioctl(out, FICLONE, in) == 0) {
        ::close(in);
        ::close(out);
        return true;
    }
    // No clone: an in-kernel copy, as cp makes it, where the kernel has one for these files.
    if (ok) {
        off_t left = info.st_size;
        while (left > 0) {
            // The null offsets make the call use and advance the positions of both descriptors. It
            // may copy less than asked, so the loop goes on with what is left.
            const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
            if (copied <= 0)
                break;
            left -= copied;
        }
        // Also true at once for an empty file. If anything is left, the code below rewinds both
        // files and cuts the target to zero length, so the plain copy does not add to a partial
        // one.
        if (left == 0) {
            *cloned = false;
            ::close(in);
            // Some file systems report a failed write only on close, so its result decides whether
            // the copy succeeded.
            return ::close(out) == 0;
        }
        // Not for these files: start again with plain reads and writes.
        ok = ::lseek(in, 0, SEEK_SET) == 0 && ::lseek(out, 0, SEEK_SET) == 0
            && ::ftruncate(out, 0) == 0;
    }
#endif
    *cloned = false;
    // One buffer per thread serves all files, which saves an allocation for each. The recursion
    // cannot disturb it, because a call that uses it handles a regular file and never calls
    // itself.
    static thread_local QByteArray buffer(1024 * 1024, '\0');
    while (ok) {
        const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
        if (got <= 0) {
            // Zero is the end of the file and a success; a negative count is a read error.
            ok = got == 0;
            break;
        }
        // write() may take only part of the data, so the loop continues from done: of 1000 bytes
        // read, a write of 600 is followed by one for the remaining 400.
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer.constData() + done, size_t(got - done));
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
    }
    // Reached with either descriptor possibly at -1, since a failed open skips the loop above and
    // ends here too, so each is checked before it is closed.
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    if (!ok)
        *error = QFile::decodeName(to) + QLatin1String(": cannot copy the file");
    return ok;
}
#endif

} // namespace

// Tries the cheapest way first and ends with cloned true only if no file's bytes had to be copied.
// On macOS one clonefile call takes the whole tree; where it fails, for instance between two
// volumes, copyTree does the work file by file.
bool EVyrStamp::copyBundle(const QString &from, const QString &to, bool *cloned, QString *error)
{
#ifdef Q_OS_UNIX
    // cleanPath also drops a trailing slash. With one, lstat on a link to a folder would look at
    // the folder instead of the link.
    const QByteArray source = QFile::encodeName(QDir::cleanPath(from));
    const QByteArray target = QFile::encodeName(QDir::cleanPath(to));
#if defined(Q_OS_MACOS)
    // APFS clones the whole tree in one call.
    if (::clonefile(source.constData(), target.constData(), CLONE_NOFOLLOW) == 0) {
        *cloned = true;
        return true;
    }
#endif
    *cloned = true; // until a file is copied instead
    return copyTree(source, target, cloned, error);
#else
    // Without POSIX calls nothing is copied, and the caller gets false with a message.
    Q_UNUSED(from)
    Q_UNUSED(to)
    *cloned = false;
    *error = QStringLiteral("copying bundles needs a POSIX system");
    return false;
#endif
}
