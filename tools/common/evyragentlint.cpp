#include "evyragentlint.h"

#include "evyragentschema.h"
#include "evyrentryscanner.h"
#include "evyrmacdealer.h"
#include "evyrstringsreader.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Finding = EVyrAgentLint::Finding;
using Reading = EVyrAgentLint::Reading;

// The reserved key that key equals but for letter case (caseVariant) or exactly, or null.
// Only the keys of key's length are compared (the schema's index): most keys of a large file
// are no reserved key.
const EVyrAgentKey *matchReserved(QStringView key, bool caseVariant)
{
    const EVyrAgentKey *const *sameLength = EVyrAgentSchema::index().ofLength(key.size());
    for (int i = 0; i < EVyrAgentSchema::Index::ofOneLength && sameLength[i]; ++i) {
        const QLatin1String reserved = sameLength[i]->key;
        const bool exact = key == reserved;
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

QString quoted(QStringView text)
{
    return QLatin1Char('"') + text.toString() + QLatin1Char('"');
}

QString entryText(QStringView key, QStringView value)
{
    return quoted(key) + QLatin1String(" = ") + quoted(value);
}

Reading reading(QStringView key, QStringView value)
{
    return {true, key.toString(), value.toString()};
}

// An address jumpLinkAddress would refuse to open, as a finding (EVyrAgentLint::addressProblem).
bool checkAddress(int number, QStringView key, QStringView value, QVector<Finding> *findings)
{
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
    return true;
}

// Why the module reads nothing from a line that Apple reads entry from, and how to fix it.
QString moduleMisses(const EVyrEntryScanner::Line &line, const EVyrStringsReader::Entry &apple,
                     int appleEntries)
{
    const QString reason = QLatin1String("the module reads nothing here: ")
        + QLatin1String(EVyrEntryScanner::describe(line.verdict));
    if (apple.lastLine > apple.line) {
        return QLatin1String("the module reads nothing here: the entry spans lines ")
            + QString::number(apple.line) + QChar(0x2013) + QString::number(apple.lastLine)
            + QLatin1String("; join lines ") + QString::number(apple.line) + QChar(0x2013)
            + QString::number(apple.lastLine) + QLatin1String(" into one");
    }
    if (appleEntries > 1) {
        return QLatin1String("the module reads nothing from a line of ")
            + QString::number(appleEntries)
            + QLatin1String(" entries; put each entry on a line of its own");
    }
    if (apple.kind != EVyrStringsReader::String) {
        return reason
            + QLatin1String("; Apple reads a value that is no string here, which no host reads "
                            "as text: give ")
            + quoted(apple.key) + QLatin1String(" a string value");
    }
    if (apple.shorthand) {
        return QLatin1String("the module does not know the \"key\"; shorthand; write it out: ")
            + entryText(apple.key, apple.value) + QLatin1Char(';');
    }
    if (!apple.quotedKey) {
        return QLatin1String("the module reads nothing from an unquoted key; quote the key: ")
            + quoted(apple.key) + QLatin1String(" = ...;");
    }
    switch (line.verdict) {
    case EVyrEntryScanner::BlankAroundEquals:
        return reason + QLatin1String("; use spaces, not tabs, around \"=\"");
    case EVyrEntryScanner::NoSemicolon: {
        const QString trimmed = line.text.toString().trimmed();
        if (trimmed.endsWith(QLatin1Char(';'))
            && trimmed.chopped(1).trimmed().endsWith(QLatin1Char('"'))) {
            return QLatin1String("the module reads nothing here: a blank stands before \";\"; "
                                 "remove the blank before \";\"");
        }
        return reason + QLatin1String("; put \";\" right after the closing quote");
    }
    case EVyrEntryScanner::QuoteInside:
        return reason
            + QLatin1String("; the module cannot read a double quote in a key or value "
                            "(a backslash escapes nothing for it): leave it out");
    case EVyrEntryScanner::NotEntryLike:
        return QLatin1String("the module reads nothing from unquoted text; quote key and value: ")
            + entryText(apple.key, apple.value) + QLatin1Char(';');
    default:
        return reason + QLatin1String("; write it as ") + entryText(apple.key, apple.value)
            + QLatin1Char(';');
    }
}

// The line and value of each key's first entry, over views into the text: open addressing
// in one array, so that a file of millions of keys costs no allocation per key.
class FirstSeen
{
public:
    struct Slot
    {
        QStringView key;
        QStringView value;
        int line = 0; ///< 0: an empty slot
    };

    explicit FirstSeen(qsizetype expected) { table.resize(capacityFor(size_t(expected))); }

    /// The slot of key: its first entry's, or an empty one for it.
    Slot &slot(QStringView key)
    {
        const size_t mask = table.size() - 1;
        for (size_t i = size_t(qHash(key)) & mask;; i = (i + 1) & mask) {
            Slot &entry = table[i];
            if (entry.line == 0 || entry.key == key)
                return entry;
        }
    }

    /// Fills key's empty slot (from slot()).
    void fill(Slot &empty, QStringView key, QStringView value, int line)
    {
        empty = {key, value, line};
        if (++used * 2 > table.size())
            grow();
    }

    int lineOf(QStringView key) { return slot(key).line; }
    const std::vector<Slot> &all() const { return table; }

private:
    static size_t capacityFor(size_t entries)
    {
        size_t capacity = 16;
        while (capacity < entries * 2 + 2)
            capacity *= 2;
        return capacity;
    }

    void grow()
    {
        const std::vector<Slot> old =
            std::exchange(table, std::vector<Slot>(capacityFor(used * 2)));
        for (const Slot &entry : old) {
            if (entry.line != 0)
                slot(entry.key) = entry;
        }
    }

    std::vector<Slot> table;
    size_t used = 0;
};

} // namespace

QString EVyrAgentLint::addressProblem(QStringView key, QStringView value, Severity *severity)
{
    if (value.isEmpty())
        return QString();
    const bool linkKey = EVyrMacDealer::linkKindOf(key) >= 0;
    const QString address = value.toString();
    const QUrl url(address, QUrl::TolerantMode);
    if (EVyrMacDealer::isWebAddress(url))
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
    case Note:
        break;
    }
    return QStringLiteral("note");
}

bool EVyrAgentLint::isReservedLike(const QString &key)
{
    return matchReserved(key, false) || matchReserved(key, true);
}

QString EVyrAgentLint::reservedFormOf(const QString &key)
{
    const EVyrAgentKey *reserved = matchReserved(key, false);
    if (!reserved)
        reserved = matchReserved(key, true);
    return reserved ? QString(reserved->key) : QString();
}

QVector<Finding> EVyrAgentLint::lintText(const QString &text)
{
    return lintText(text, text);
}

QVector<Finding> EVyrAgentLint::lintText(const QString &text, const QString &appleText)
{
    return lintText(text, appleText, 0);
}

QVector<Finding> EVyrAgentLint::lintText(const QString &text, const QString &appleText,
                                         int notUtf8Line)
{
    QVector<Finding> findings;
    EVyrStringsReader::Result apple = EVyrStringsReader::read(appleText);
    if (notUtf8Line > 0) {
        // Apple does not convert a file whose bytes are not the encoding they start as (UTF-8
        // unless a byte-order mark says otherwise): it reads nothing of it.
        apple = EVyrStringsReader::Result();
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

    const EVyrStringsReader::LineIndex appleLines(apple);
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

    // Key: line and value of its first entry (views into text, so that nothing is copied).
    FirstSeen firstSeen(apple.entries.size());
    QSet<int> reported;
    int moduleEntries = 0;
    EVyrEntryScanner scanner(text);
    EVyrEntryScanner::Line line;
    while (scanner.nextLine(&line)) {
        const int number = line.number;
        const bool moduleReads = line.verdict == EVyrEntryScanner::Entry;
        const QStringView key = line.key;
        const QStringView value = line.value;
        const int hereCount = appleLines.countOn(number);

        if (moduleReads) {
            ++moduleEntries;
            if (key == EVyrMacDealer::hasAgentKey() && value != EVyrMacDealer::hasAgentValue()) {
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
            FirstSeen::Slot &seen = firstSeen.slot(key);
            if (seen.line == 0) {
                firstSeen.fill(seen, key, value, number);
            } else if (seen.value != value && key != EVyrMacDealer::hasAgentKey()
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
        if (!apple.ok)
            continue;

        if (hereCount > 0) {
            const int firstIndex = appleLines.firstOn(number);
            const EVyrStringsReader::Entry &first = apple.entries.at(firstIndex);
            if (moduleReads && hereCount == 1 && first.key == key && first.value == value)
                continue; // both read the same
            bool reservedHere = false;
            for (int index = firstIndex; index < firstIndex + hereCount; ++index)
                reservedHere |= isReservedLike(apple.entries.at(index).key);
            Finding finding;
            finding.line = number;
            finding.apple = reading(first.key, first.value);
            if (moduleReads) {
                reservedHere |= isReservedLike(key.toString());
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
            finding.severity = reservedHere ? Error : Note;
            findings.append(finding);
            reported.insert(number);
            continue;
        }
        if (!moduleReads)
            continue;
        // The module reads an entry where Apple reads none: inside a comment, or inside the
        // value of an entry that spans lines.
        const bool reservedKey = EVyrMacDealer::isReservedKey(key);
        Finding finding;
        finding.line = number;
        finding.module = reading(key, value);
        const int inside = appleLines.insideOn(number);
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
        finding.severity = reservedKey ? Error : Warning;
        findings.append(finding);
        reported.insert(number);
    }

    // Keys that miss a reserved key by letter case, where nothing else is said of the line.
    for (const FirstSeen::Slot &seen : firstSeen.all()) {
        if (seen.line == 0)
            continue;
        const QString reserved = reservedCaseVariant(seen.key);
        if (reserved.isEmpty() || reported.contains(seen.line))
            continue;
        findings.append({seen.line,
                         Warning,
                         QStringLiteral("key-case"),
                         QLatin1String("key ") + quoted(seen.key)
                             + QLatin1String(" differs from the reserved key ") + quoted(reserved)
                             + QLatin1String(" only in letter case, so it is an extra key; write ")
                             + quoted(reserved),
                         {},
                         reading(seen.key, seen.value)});
    }
    if (moduleEntries == 0 && apple.entries.isEmpty() && apple.ok)
        findings.append({0,
                         Note,
                         QStringLiteral("no-entries"),
                         QStringLiteral("the file holds no entry"),
                         {},
                         {}});
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &a, const Finding &b) { return a.line < b.line; });
    return findings;
}
