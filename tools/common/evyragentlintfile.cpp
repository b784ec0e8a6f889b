// The lint of a whole agent file: its form (property list, UTF-16 without a mark, CR line
// ends), what its bytes garble, and a file that cannot be opened.
#include "evyragentlint.h"

#include "evyragentfile.h"
#include "evyrplistdepth.h"
#include "evyrplistreader.h"
#include "evyrsafefile.h"
#include "evyrstringsreader.h"

#include <algorithm>

namespace {

using Finding = EVyrAgentLint::Finding;

// The reserved keys among entries, for a message.
QStringList reservedAmong(const QVector<QPair<QString, QString>> &entries)
{
    QStringList keys;
    for (const auto &entry : entries) {
        if (EVyrAgentLint::isReservedLike(entry.first) && !keys.contains(entry.first))
            keys.append(entry.first);
    }
    return keys;
}

QVector<QPair<QString, QString>> pairs(const QVector<EVyrStringsReader::Entry> &entries)
{
    QVector<QPair<QString, QString>> result;
    result.reserve(entries.size());
    for (const EVyrStringsReader::Entry &entry : entries)
        result.append({entry.key, entry.value});
    return result;
}

// A file the module reads nothing from, beside what Apple reads from it: an error when Apple
// reads reserved keys there, a note otherwise.
Finding unreadForm(const QString &code, const QString &what, const QString &fix,
                   const QVector<QPair<QString, QString>> &appleEntries)
{
    const QStringList reserved = reservedAmong(appleEntries);
    Finding finding;
    finding.code = code;
    finding.severity = reserved.isEmpty() ? EVyrAgentLint::Note : EVyrAgentLint::Error;
    finding.message = what + QLatin1String(": the module reads no entry from it; Apple reads ")
        + QString::number(appleEntries.size())
        + QLatin1String(appleEntries.size() == 1 ? " entry" : " entries");
    if (!reserved.isEmpty()) {
        finding.message += QLatin1String(", the agent keys ") + reserved.join(QLatin1String(", "))
            + QLatin1String(" among them");
        for (const auto &entry : appleEntries) {
            if (EVyrAgentLint::isReservedLike(entry.first)) {
                finding.apple = {true, entry.first, entry.second};
                break;
            }
        }
    }
    finding.message += QLatin1String("; ") + fix;
    return finding;
}

// A property list the tools do not read, so that what Apple reads of it is not known.
Finding tooDeepFinding()
{
    Finding finding;
    finding.code = QStringLiteral("plist-too-deep");
    finding.severity = EVyrAgentLint::Error;
    finding.message = QLatin1String("a property list nested deeper than ")
        + QString::number(EVyrPlistDepth::limit)
        + QLatin1String(" levels, or whose objects hold themselves: the module reads no entry "
                        "from it, and the tools do not read it, so what Apple reads is not "
                        "known; ship it as a text file of \"key\" = \"value\"; lines in UTF-8");
    return finding;
}

// Line findings for what the bytes garble: invalid UTF-8, NUL characters.
void checkBytes(const QByteArray &bytes, QVector<Finding> *findings)
{
    const bool utf8 = !EVyrAgentFile::hasUnicodeMark(bytes) || bytes.startsWith("\xEF\xBB\xBF");
    int line = 1;
    bool invalidHere = false;
    bool nulHere = false;
    for (int i = 0; i < bytes.size();) {
        const char c = bytes.at(i);
        if (c == '\n') {
            ++line;
            invalidHere = nulHere = false;
            ++i;
            continue;
        }
        if (c == '\0' && utf8 && !nulHere) {
            nulHere = true;
            findings->append({line,
                              EVyrAgentLint::Warning,
                              QStringLiteral("nul-character"),
                              QStringLiteral("a NUL character: the module keeps it in what it "
                                             "reads, Apple may end the text there; remove it"),
                              {},
                              {}});
        }
        const int length = utf8 ? EVyrAgentFile::utf8SequenceLength(bytes, i) : 1;
        if (length == 0) {
            if (!invalidHere) {
                invalidHere = true;
                findings->append(
                    {line,
                     EVyrAgentLint::Warning,
                     QStringLiteral("invalid-utf8"),
                     QStringLiteral("bytes that are not UTF-8 (Latin-1 or another 8-bit "
                                    "encoding?): the module reads U+FFFD in their place; "
                                    "save the file as UTF-8"),
                     {},
                     {}});
            }
            ++i;
        } else {
            i += length;
        }
    }
}

} // namespace

QVector<Finding> EVyrAgentLint::lintFile(const QString &path)
{
    // The module's own reader: nothing here blocks on a pipe or reads a device.
    QByteArray bytes;
    const EVyrSafeFile::Outcome outcome = EVyrSafeFile::readBytes(path, &bytes);
    if (!outcome.ok())
        return {openFinding(outcome)};
    return lintBytes(bytes);
}

QVector<Finding> EVyrAgentLint::lintBytes(const QByteArray &bytes)
{
    const EVyrAgentFile::Form form = EVyrAgentFile::formOf(bytes);
    switch (form) {
    case EVyrAgentFile::BinaryPropertyList:
    case EVyrAgentFile::XmlPropertyList: {
        const bool binary = form == EVyrAgentFile::BinaryPropertyList;
        const EVyrPlistReader::Result plist = EVyrPlistReader::read(bytes);
        if (plist.tooDeep)
            return {tooDeepFinding()};
        return {unreadForm(binary ? QStringLiteral("binary-plist") : QStringLiteral("xml-plist"),
                           binary ? QStringLiteral("a compiled binary property list")
                                  : QStringLiteral("an XML property list"),
                           QStringLiteral("ship it as a text file of \"key\" = \"value\"; "
                                          "lines in UTF-8 (plutil -convert and Xcode's binary "
                                          "strings output make property lists)"),
                           plist.entries)};
    }
    case EVyrAgentFile::Utf16LittleEndianWithoutMark:
    case EVyrAgentFile::Utf16BigEndianWithoutMark: {
        const QString text =
            EVyrAgentFile::decodeUtf16(bytes, form == EVyrAgentFile::Utf16BigEndianWithoutMark);
        return {unreadForm(QStringLiteral("utf16-no-bom"),
                           QStringLiteral("UTF-16 without a byte-order mark (the module "
                                          "decodes it as UTF-8)"),
                           QStringLiteral("save it as UTF-8, or as UTF-16 with a byte-order "
                                          "mark"),
                           pairs(EVyrStringsReader::read(text).entries))};
    }
    case EVyrAgentFile::CrLineEnds: {
        QString lines = EVyrAgentFile::moduleText(bytes);
        lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return {unreadForm(QStringLiteral("cr-line-ends"),
                           QStringLiteral("lines that end in CR only (the module reads the whole "
                                          "file as one line)"),
                           QStringLiteral("save it with LF (or CR LF) line ends"),
                           pairs(EVyrStringsReader::read(lines).entries))};
    }
    default:
        break;
    }
    // Apple reads the same characters with every CR kept (the module's reader drops them all):
    // "a" = "\r\n"; holds CR LF for Apple. A CR is no line end for either's line numbers.
    QVector<Finding> findings;
    checkBytes(bytes, &findings);
    const int notUtf8 =
        form == EVyrAgentFile::Utf8WithoutMark ? EVyrAgentFile::firstNotUtf8Line(bytes) : 0;
    if (notUtf8 > 0) {
        // Said once for the whole file, which Apple then reads nothing of.
        findings.erase(std::remove_if(findings.begin(), findings.end(),
                                      [](const Finding &finding) {
                                          return finding.code == QLatin1String("invalid-utf8");
                                      }),
                       findings.end());
    }
    findings +=
        lintText(EVyrAgentFile::moduleText(bytes), EVyrAgentFile::appleText(bytes), notUtf8);
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &a, const Finding &b) { return a.line < b.line; });
    return findings;
}

EVyrAgentLint::AppleEntries EVyrAgentLint::appleEntries(const QByteArray &bytes)
{
    AppleEntries apple;
    const EVyrAgentFile::Form form = EVyrAgentFile::formOf(bytes);
    switch (form) {
    case EVyrAgentFile::BinaryPropertyList:
    case EVyrAgentFile::XmlPropertyList: {
        const EVyrPlistReader::Result plist = EVyrPlistReader::read(bytes);
        apple.readable = plist.ok;
        apple.entries = plist.entries;
        return apple;
    }
    case EVyrAgentFile::Utf16LittleEndianWithoutMark:
    case EVyrAgentFile::Utf16BigEndianWithoutMark:
        apple.entries = pairs(
            EVyrStringsReader::read(
                EVyrAgentFile::decodeUtf16(bytes, form == EVyrAgentFile::Utf16BigEndianWithoutMark))
                .entries);
        return apple;
    default:
        break;
    }
    if (form == EVyrAgentFile::Utf8WithoutMark && EVyrAgentFile::firstNotUtf8Line(bytes) > 0) {
        apple.readable = false;
        return apple;
    }
    QString text = EVyrAgentFile::appleText(bytes);
    if (form == EVyrAgentFile::CrLineEnds)
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const EVyrStringsReader::Result read = EVyrStringsReader::read(text);
    apple.readable = read.ok;
    if (read.ok)
        apple.entries = pairs(read.entries);
    return apple;
}

Finding EVyrAgentLint::openFinding(const EVyrSafeFile::Outcome &outcome)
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
    default:
        code = QStringLiteral("unreadable");
        advice = QStringLiteral("make the file readable");
        break;
    }
    return {0,
            Error,
            code,
            QLatin1String("the module cannot open it: ") + EVyrSafeFile::describe(outcome)
                + QLatin1String("; ") + advice,
            {},
            {}};
}
