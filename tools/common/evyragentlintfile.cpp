// The lint of a whole agent file: its form (property list, UTF-16 without a mark, CR line
// ends), what its bytes garble, and a file that cannot be opened.
#include "evyragentlint.h"

#include "evyragentfile.h"
#include "evyrappletext.h"
#include "evyrmoduletext.h"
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
    // Keys are kept in the spelling and order in which they first turn up, and an exact repeat is
    // dropped. The comparison is case-sensitive, so BuyURL and buyurl in one file are both named
    // in the message.
    QStringList keys;
    for (const auto &entry : entries) {
        if (EVyrAgentLint::isReservedLike(entry.first) && !keys.contains(entry.first))
            keys.append(entry.first);
    }
    return keys;
}

// Keeps file order and repeated keys, as AppleEntries promises. Going through a map here would
// lose the second setting of a key.
QVector<QPair<QString, QString>> pairs(const QVector<EVyrStringsReader::Entry> &entries)
{
    QVector<QPair<QString, QString>> result;
    result.reserve(entries.size());
    for (const EVyrStringsReader::Entry &entry : entries)
        result.append({entry.key, entry.value});
    return result;
}

// Callers append this after "; " or put more text behind it, so it starts in lower case and has no
// full stop.
QString plistFix()
{
    return QStringLiteral("ship it as a text file of \"key\" = \"value\"; lines in UTF-8");
}

// A file the module reads nothing from, beside what Apple reads from it: an error when Apple
// reads reserved keys there or reads nothing either (appleRefuses says why), a note otherwise.
Finding unreadForm(const QString &code, const QString &what, const QString &fix,
                   const QVector<QPair<QString, QString>> &appleEntries,
                   const QString &appleRefuses = QString())
{
    // The reserved keys decide both the severity and the wording. Three entries with BuyURL among
    // them give an Error reading "Apple reads 3 entries, the agent keys BuyURL among them"; three
    // entries of an app's own give a Note that stops after the count.
    const QStringList reserved = reservedAmong(appleEntries);
    Finding finding;
    finding.code = code;
    finding.severity =
        reserved.isEmpty() && appleRefuses.isEmpty() ? EVyrAgentLint::Note : EVyrAgentLint::Error;
    // A refusal has to leave before the count below, which would otherwise say that Apple reads 0
    // entries, as if it had accepted the file. Both readings stay not present.
    if (!appleRefuses.isEmpty()) {
        finding.message = what
            + QLatin1String(": the module reads no entry from it, and Apple "
                            "none either (")
            + appleRefuses + QLatin1String("); ") + fix;
        return finding;
    }
    finding.message = what + QLatin1String(": the module reads no entry from it; Apple reads ")
        + QString::number(appleEntries.size())
        + QLatin1String(appleEntries.size() == 1 ? " entry" : " entries");
    if (!reserved.isEmpty()) {
        finding.message += QLatin1String(", the agent keys ") + reserved.join(QLatin1String(", "))
            + QLatin1String(" among them");
        // A Finding has room for one Apple reading, so the first reserved entry stands for them
        // all, while the message names every key. The module's reading stays not present, since
        // the module reads nothing from such a file.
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

// A property list the tools do not read, so that what Apple reads of it is not known: too
// deep, holding itself, or expanding to too many values.
Finding unreadFinding(EVyrPlistDepth::Verdict verdict)
{
    Finding finding;
    finding.severity = EVyrAgentLint::Error;
    // The else branch takes any other verdict, so callers must deal with Within and Damaged first,
    // as lintBytes does. Otherwise a sound list would be reported as too deep.
    if (verdict == EVyrPlistDepth::TooLarge) {
        finding.code = QStringLiteral("plist-too-large");
        finding.message = QLatin1String("a compiled binary property list whose objects, each "
                                        "counted where it is referred to, come to more than ")
            + QString::number(EVyrPlistDepth::valueLimit) + QLatin1String(" values");
    } else {
        finding.code = QStringLiteral("plist-too-deep");
        finding.message = QLatin1String("a property list nested deeper than ")
            + QString::number(EVyrPlistDepth::limit)
            + QLatin1String(" levels, or whose objects hold themselves");
    }
    finding.message += QLatin1String(": the module reads no entry from it, and the tools do not "
                                     "read it, so what Apple reads is not known; ")
        + plistFix();
    return finding;
}

// A property list Apple reads no entry from: a damaged binary list, or one whose top object is
// no dictionary.
Finding unusableFinding(const QString &code, const QString &what)
{
    return {0,
            EVyrAgentLint::Error,
            code,
            what + QLatin1String(": the module reads no entry from it, and Apple none either; ")
                + plistFix(),
            {},
            {}};
}

// Why Apple reads nothing of a text file: it cannot decode it, it is empty, or its text is
// rejected whole. Empty for a file Apple reads.
QString appleRefusal(const QByteArray &bytes)
{
    // The checks follow the stages of reading: decoding first, then whether there is any
    // character, then the parse. The first stage that fails supplies the reason, and an empty
    // result means that all of them passed.
    const EVyrAppleText::Decoded decoded = EVyrAppleText::decode(bytes);
    if (decoded.status == EVyrAppleText::Decoded::CannotDecode)
        return QLatin1String("it takes the file for ") + decoded.encoding
            + QLatin1String(" by its first bytes and cannot convert line ")
            + QString::number(decoded.line);
    if (decoded.status == EVyrAppleText::Decoded::Empty)
        return QStringLiteral("the file holds no character");
    const EVyrStringsReader::Result read = EVyrStringsReader::read(decoded.text);
    if (read.ok)
        return QString();
    return QLatin1String("it reads the file as ") + decoded.encoding
        + QLatin1String(" and rejects it whole: ") + read.error;
}

// An agent file of no character at all: Apple rejects it as no property list, which loses
// nothing.
Finding emptyFinding()
{
    Finding finding;
    finding.code = QStringLiteral("apple-rejects");
    // A Note, although unreadForm makes an Error of a file that Apple refuses: here there is no
    // entry that could be lost.
    finding.severity = EVyrAgentLint::Note;
    finding.message = QStringLiteral("the file holds no character (zero bytes, or a byte-order "
                                     "mark alone): Apple rejects it as no property list, which "
                                     "loses nothing; give it entries or remove it");
    return finding;
}

// Line findings for what the bytes garble: invalid UTF-8, NUL characters.
void checkBytes(const QByteArray &bytes, QVector<Finding> *findings)
{
    const EVyrModuleText::Mark mark = EVyrModuleText::markOf(bytes);
    // In UTF-16 a zero byte is half of an ordinary character ("A" is 41 00 in little-endian
    // order), so both checks are limited to files with a UTF-8 mark or none. Under any other mark
    // the loop walks the bytes and reports nothing.
    const bool utf8 = mark == EVyrModuleText::Mark::None || mark == EVyrModuleText::Mark::Utf8;
    int line = 1;
    // These flags hold the output to one finding of each kind per line, however many bad bytes the
    // line has. The line feed branch clears them.
    bool invalidHere = false;
    bool nulHere = false;
    for (int i = 0; i < bytes.size();) {
        const char c = bytes.at(i);
        // A line feed byte is never part of a longer UTF-8 sequence, so it can be tested before
        // the sequence length. A CR does not raise the line number.
        if (c == '\n') {
            ++line;
            invalidHere = nulHere = false;
            ++i;
            continue;
        }
        // This branch does not advance i; the NUL is stepped over by the length code below, like
        // any other byte.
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
    // When opening fails there are no contents to judge, so the open finding is the whole result.
    if (!outcome.ok())
        return {openFinding(outcome)};
    return lintBytes(bytes);
}

QVector<Finding> EVyrAgentLint::lintBytes(const QByteArray &bytes)
{
    // The form decides the route: property lists, UTF-16 without a mark and CR-only files each
    // return a single whole-file finding, because the module gets no entry from them. Line-by-line
    // checks are for the remaining forms.
    const EVyrAgentFile::Form form = EVyrAgentFile::formOf(bytes);
    switch (form) {
    case EVyrAgentFile::BinaryPropertyList:
    case EVyrAgentFile::XmlPropertyList: {
        const bool binary = form == EVyrAgentFile::BinaryPropertyList;
        const EVyrPlistReader::Result plist = EVyrPlistReader::read(bytes);
        // From here to the end of this case, form is the wording for messages and hides the enum
        // of the same name, which is why binary is worked out before it.
        const QString form = binary ? QStringLiteral("a compiled binary property list")
                                    : QStringLiteral("an XML property list");
        // The verdict comes before topKind and the entries, because a list that was not read
        // through says nothing reliable about either.
        switch (plist.unread) {
        case EVyrPlistDepth::Within:
            break;
        case EVyrPlistDepth::Damaged:
            return {unusableFinding(QStringLiteral("plist-damaged"),
                                    QLatin1String("a damaged compiled binary property list (")
                                        + plist.damage + QLatin1Char(')'))};
        default:
            return {unreadFinding(plist.unread)};
        }
        if (!plist.topKind.isEmpty())
            return {unusableFinding(QStringLiteral("plist-not-a-dictionary"),
                                    form + QLatin1String(" whose top object is ") + plist.topKind
                                        + QLatin1String(", not a dictionary of entries"))};
        return {unreadForm(binary ? QStringLiteral("binary-plist") : QStringLiteral("xml-plist"),
                           form,
                           plistFix()
                               + QLatin1String(" (plutil -convert and Xcode's binary strings "
                                               "output make property lists)"),
                           plist.entries)};
    }
    case EVyrAgentFile::Utf16LittleEndianWithoutMark:
    case EVyrAgentFile::Utf16BigEndianWithoutMark:
    case EVyrAgentFile::CrLineEnds: {
        const bool crOnly = form == EVyrAgentFile::CrLineEnds;
        // appleRefusal decodes and parses the bytes again, but just when appleEntries reports them
        // unreadable, to put the reason into words. A non-empty reason is what turns the finding
        // into an Error in unreadForm.
        const AppleEntries apple = appleEntries(bytes);
        QVector<Finding> findings {unreadForm(
            crOnly ? QStringLiteral("cr-line-ends") : QStringLiteral("utf16-no-bom"),
            crOnly ? QStringLiteral("lines that end in CR only (the module reads the whole file "
                                    "as one line)")
                   : QStringLiteral("UTF-16 without a byte-order mark (the module decodes it as "
                                    "UTF-8)"),
            crOnly ? QStringLiteral("save it with LF (or CR LF) line ends")
                   : QStringLiteral("save it as UTF-8, or as UTF-16 with a byte-order mark"),
            apple.entries, apple.readable ? QString() : appleRefusal(bytes))};
        return findings;
    }
    default:
        break;
    }
    // Apple reads the same characters with every CR kept (the module's reader drops them all):
    // "a" = "\r\n"; holds CR LF for Apple. A CR is no line end for either's line numbers.
    QVector<Finding> findings;
    // This has to look at the raw bytes: once moduleText has decoded them, a bad byte is already
    // U+FFFD and looks the same as one written in the file.
    checkBytes(bytes, &findings);
    const EVyrAppleText::Decoded apple = EVyrAppleText::decode(bytes);
    const int notDecoded = apple.status == EVyrAppleText::Decoded::CannotDecode ? apple.line : 0;
    if (notDecoded > 0) {
        // Said once for the whole file, which Apple then reads nothing of.
        findings.erase(std::remove_if(findings.begin(), findings.end(),
                                      [](const Finding &finding) {
                                          // Matches the code that checkBytes sets, so the two
                                          // strings must change together. NUL findings stay in the
                                          // list.
                                          return finding.code == QLatin1String("invalid-utf8");
                                      }),
                       findings.end());
    } else if (apple.status == EVyrAppleText::Decoded::Empty) {
        findings += emptyFinding();
    }
    findings += lintText(EVyrAgentFile::moduleText(bytes), apple.text, notDecoded);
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
    // UTF-16 without a mark and CR-only files come through here as well, since Apple may read
    // entries from them even though the module does not. lintBytes relies on this for its
    // comparison.
    default:
        break;
    }
    const EVyrAppleText::Decoded decoded = EVyrAppleText::decode(bytes);
    // An empty file also counts as not readable, which sets it apart from a file that parses but
    // has no entries.
    if (decoded.status != EVyrAppleText::Decoded::Read) {
        apple.readable = false;
        return apple;
    }
    const EVyrStringsReader::Result read = EVyrStringsReader::read(decoded.text);
    // A rejected file hands over no entries, not even those parsed before the error, because Apple
    // rejects it whole.
    apple.readable = read.ok;
    if (read.ok)
        apple.entries = pairs(read.entries);
    return apple;
}

Finding EVyrAgentLint::openFinding(const EVyrSafeFile::Outcome &outcome)
{
    QString code;
    QString advice;
    // Meant for a failed outcome: one that is ok would fall to the default and be reported as
    // unreadable.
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
