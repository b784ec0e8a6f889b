/*
 * Turns what the entry scanner says about an agent file into findings with a stable code and a
 * message. lintFile first rules out files that cannot be opened and binary property lists, then
 * passes the decoded text to lintText, which walks it line by line. Within that walk, firstLine
 * remembers where a key was first set, and the entry count decides on the closing whole-file
 * finding. Findings about single lines come out in scanning order.
 */
#include "evyragentlint.h"

#include "evyrentryscanner.h"
#include "evyrmacdealer.h"
#include "evyrsafefile.h"

#include <QFile>
#include <QHash>

namespace {

// The two verdicts without a code give a null string; lintText handles both before asking. A new
// verdict needs a case here, or its findings carry no code.
QString verdictCode(EVyrEntryScanner::Verdict verdict)
{
    switch (verdict) {
    case EVyrEntryScanner::BlankAroundEquals:
        return QStringLiteral("blank-around-equals");
    case EVyrEntryScanner::BadSeparator:
        return QStringLiteral("bad-separator");
    case EVyrEntryScanner::NoSemicolon:
        return QStringLiteral("no-semicolon");
    case EVyrEntryScanner::SeveralEntries:
        return QStringLiteral("several-entries");
    case EVyrEntryScanner::QuoteInside:
        return QStringLiteral("quote-inside");
    case EVyrEntryScanner::UnquotedKey:
        return QStringLiteral("unquoted-key");
    case EVyrEntryScanner::MissingQuote:
        return QStringLiteral("missing-quote");
    case EVyrEntryScanner::BrokenLine:
        return QStringLiteral("broken-line");
    case EVyrEntryScanner::Entry:
    case EVyrEntryScanner::NotEntryLike:
        break;
    }
    return QString();
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QVector<EVyrAgentLint::Finding> EVyrAgentLint::lintText(const QString &text)
{
    // Built on the first call and kept for later ones.
    static const QStringList reserved = EVyrMacDealer::reservedKeys();
    const QString hasAgentKey = QStringLiteral("HasAgent");

    QVector<Finding> findings;
    QHash<QString, int> firstLine;
    int entries = 0;
    EVyrEntryScanner scanner(text);
    EVyrEntryScanner::Line line;
    while (scanner.nextLine(&line)) {
        if (line.verdict == EVyrEntryScanner::NotEntryLike)
            continue;
        // Such a line does not count as an entry, so a file made up of malformed lines gets a
        // finding for each and no-entries at the end.
        if (line.verdict != EVyrEntryScanner::Entry) {
            findings.append({line.number, verdictCode(line.verdict),
                             QLatin1String("no entry: ")
                                 + QLatin1String(EVyrEntryScanner::describe(line.verdict))});
            continue;
        }
        ++entries;
        const QString key = line.key.toString();
        // An exact match is correct and needs no search. Otherwise the first reserved key equal
        // but for case is reported, and the break keeps it to one finding per line.
        if (!reserved.contains(key)) {
            for (const QString &reservedKey : reserved) {
                if (key.compare(reservedKey, Qt::CaseInsensitive) == 0) {
                    findings.append(
                        {line.number, QStringLiteral("key-case"),
                         QLatin1String("key ") + quoted(key)
                             + QLatin1String(" differs from the reserved key ")
                             + quoted(reservedKey)
                             + QLatin1String(" only in letter case: it is an extra key")});
                    break;
                }
            }
        }
        // Compares the text exactly, so "true" and "01" are both reported.
        if (key == hasAgentKey && line.value != QLatin1String("1")) {
            findings.append({line.number, QStringLiteral("has-agent-value"),
                             QLatin1String("HasAgent is ") + quoted(line.value.toString())
                                 + QLatin1String(", not \"1\": it names no agent")});
        }
        const auto seen = firstLine.constFind(key);
        if (seen != firstLine.constEnd()) {
            const QString earlier = QString::number(seen.value());
            findings.append({line.number, QStringLiteral("duplicate-key"),
                             key == hasAgentKey
                                 ? QLatin1String("HasAgent set again (first on line ") + earlier
                                     + QLatin1String("): once \"1\" it stays raised")
                                 : QLatin1String("key ") + quoted(key)
                                     + QLatin1String(" set again (first on line ") + earlier
                                     + QLatin1String("): the later value wins")});
        } else {
            firstLine.insert(key, line.number);
        }
    }
    // Comes last although its line is 0, so the list is not strictly sorted by line.
    if (entries == 0)
        findings.append(
            {0, QStringLiteral("no-entries"), QStringLiteral("the file yields no entry")});
    return findings;
}

QVector<EVyrAgentLint::Finding> EVyrAgentLint::lintFile(const QString &path)
{
    // The module's own reader: nothing here blocks on a pipe or reads a device.
    QFile file;
    const EVyrSafeFile::Outcome outcome = EVyrSafeFile::open(path, &file);
    if (!outcome.ok())
        return {openFinding(outcome)};
    // Looks at the raw bytes before any decoding to text. A file shorter than eight bytes yields
    // fewer and cannot match.
    if (file.peek(8) == "bplist00") {
        return {{0, QStringLiteral("binary-plist"),
                 QStringLiteral("a compiled binary property list: the module reads no entry from "
                                "it (ship the file as text)")}};
    }
    file.close();
    QString text;
    // Opens the file again by its path, so the outcome needs its own check: the file may have
    // changed since the first open, or may open and still not read as text.
    const EVyrSafeFile::Outcome read = EVyrSafeFile::readText(path, &text);
    if (!read.ok())
        return {openFinding(read)};
    return lintText(text);
}

// Callers test ok() first, as there is no case here for success.
EVyrAgentLint::Finding EVyrAgentLint::openFinding(const EVyrSafeFile::Outcome &outcome)
{
    QString code;
    QString advice;
    switch (outcome.status) {
    case EVyrSafeFile::NotRegular:
        code = QStringLiteral("not-a-file");
        advice = QStringLiteral("replace it with an ordinary UTF-8 text file");
        break;
    case EVyrSafeFile::TooLarge:
        code = QStringLiteral("too-large");
        advice = QStringLiteral("an agent file needs only a few kilobytes; remove what does not "
                                "belong in it");
        break;
    case EVyrSafeFile::DanglingLink:
    case EVyrSafeFile::LinkLoop:
        code = QStringLiteral("broken-link");
        advice = QStringLiteral("point the link at an ordinary file, or put the file itself here");
        break;
    // Takes the statuses not named above, so a status added later still gets a code and advice.
    default:
        code = QStringLiteral("unreadable");
        advice = QStringLiteral("make the file readable");
        break;
    }
    return {0, code,
            QLatin1String("the module cannot open it: ") + EVyrSafeFile::describe(outcome)
                + QLatin1String("; ") + advice};
}
