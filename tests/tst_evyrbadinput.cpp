// Agent files that must neither crash, hang nor make Qt print anything, each with the answer
// the entry rules give.
#include "evyragentlint.h"
#include "evyrdatacenter.h"
#include "evyrmacdealer.h"

#include "agentfixture.h"
#include "deepplist.h"
#include "encodings.h"
#include "moduletest.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

// Random bytes without a double quote, so that they hold no entry of their own.
QByteArray noise(int size)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes) {
        byte = char(random.bounded(256));
        // An apostrophe takes the quote's place, which keeps the size as asked.
        if (byte == '"')
            byte = '\'';
    }
    return bytes;
}

// Writes pairs of entries until the size is reached. The pid entry repeats with a rising number,
// so the last one must win, while the other keys cycle through 1000 names: round 1234 writes pid
// 1234 and Key234 with the value 1234. The number of the last round goes to lastPid.
QByteArray manyEntries(qint64 atLeast, int *lastPid)
{
    QByteArray bytes;
    // The last round can pass atLeast by its own length, about 41 bytes with seven-digit numbers,
    // so 64 spare bytes avoid a reallocation of the large buffer.
    bytes.reserve(int(atLeast + 64));
    int i = 0;
    while (bytes.size() < atLeast) {
        bytes += "\"pid\" = \"" + QByteArray::number(i) + "\";\n\"Key"
            + QByteArray::number(i % 1000) + "\" = \"" + QByteArray::number(i) + "\";\n";
        ++i;
    }
    *lastPid = i - 1;
    return bytes;
}

// A binary list of DeepPlist::make() with the byte at (from the end when negative) set to value.
QByteArray mended(int at, char value, const QByteArray &from = DeepPlist::make(true, 1))
{
    // The default argument or the caller's list is left as it was; only the copy is changed. The
    // position must lie inside the list, since it is not checked here.
    QByteArray bytes = from;
    bytes[at < 0 ? bytes.size() + at : at] = value;
    return bytes;
}

} // namespace

// Feeds damaged, huge and oddly encoded agent files to the dealer, the data center and the lint.
// agentFiles() puts each file on disk and asks all three about it; the other tests hand bytes
// straight to the lint's functions. Most cases are rows of a _data() function, so a new kind of
// bad input usually needs just a row with its expected answer.
class TestBadInput : public ModuleTest
{
    Q_OBJECT

private Q_SLOTS:
    // The read column says whether the dealer accepts the language, not whether it finds entries:
    // an empty file is read and gives nothing. The extras column counts entries outside the
    // reserved keys, and homeLength is in UTF-16 units, which spares the table a 10 MB expected
    // string.
    void agentFiles_data()
    {
        QTest::addColumn<QString>("kind"); // how the agent file is made
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<int>("extras");
        QTest::addColumn<int>("homeLength");

        const QString entries = QStringLiteral("\"pid\" = \"41\";\n\"HomeString\" = \"主页\";\n");
        const QString file = QStringLiteral("file");
        QTest::newRow("empty") << file << QByteArray() << true << "" << 0 << 0;
        QTest::newRow("only a byte-order mark")
            << file << QByteArray("\xEF\xBB\xBF") << true << "" << 0 << 0;
        // The line feed before the entry ends the last line of noise, so the entry stands on a
        // line of its own.
        QTest::newRow("binary noise, then an entry")
            << file << noise(256 * 1024) + "\n\"pid\" = \"9\";\n"
            << true << "9" << 0 << 0;
        // The length 29 is given because the literal holds NULs and would otherwise be cut at the
        // first. It is split after \0 so that the 5 is not taken into the octal escape. A key with
        // a NUL inside is not "pid", so it counts as the one extra.
        QTest::newRow("NUL characters inside entries")
            << file
            << QByteArray("\"p\0id\" = \"1\";\n\"pid\" = \"4\0"
                          "5\";\n",
                          29)
            << true
            << QString::fromUtf8("4\0"
                                 "5",
                                 3)
            << 1 << 0;
        // Each bad byte costs one character and not the entry: 0xFF turns into U+FFFD in the pid,
        // the key with a cut sequence remains as an extra, and the entry after them is still read.
        QTest::newRow("invalid UTF-8")
            << file
            << QByteArray("\"pid\" = \"\xff"
                          "1\";\n\"K\xc3\" = \"v\";\n\"HomeString\" = \"ab\";\n")
            << true << QString(QChar(0xFFFD)) + "1" << 1 << 2;
        QTest::newRow("UTF-16 LE with byte-order mark")
            << file << Encodings::utf16(entries, Encodings::LittleEndian) << true << "41" << 0 << 2;
        QTest::newRow("UTF-16 BE with byte-order mark")
            << file << Encodings::utf16(entries, Encodings::BigEndian) << true << "41" << 0 << 2;
        // At 24 bytes the file has the binary header but no room for the 32-byte trailer. The
        // dealer still accepts the language with no entries, while the lint calls the list
        // damaged.
        QTest::newRow("compiled binary property list")
            << file
            << QByteArray("bplist00\xd1\x01\x02\x53pid\x51\x31\x08\x0b\0\0\0\0\0\x01\x01", 24)
            << true << "" << 0 << 0;
        int lastPid = 0;
        const QByteArray hundredMegabytes = manyEntries(100 * 1024 * 1024, &lastPid);
        QTest::newRow("100 MB of valid entries")
            << file << hundredMegabytes << true << QString::number(lastPid) << 1000 << 0;
        QTest::newRow("10 MB single line")
            << file << "\"HomeString\" = \"" + QByteArray(10 * 1024 * 1024, 'x') + "\";" << true
            << "" << 0 << 10 * 1024 * 1024;
        // The repeated part is five bytes long, so the line comes to 2097152 * 5 = 10485760 bytes
        // plus the three in front. The entry on the next line must still be found.
        QTest::newRow("10 MB ill-formed line, then entries")
            << file
            << "\"\";" + QByteArray("\" = \"").repeated(2 * 1024 * 1024) + "\n\"pid\" = \"2\";"
            << true << "2" << 0 << 0;
        QTest::newRow("1 MB key") << file
                                  << "\"" + QByteArray(1024 * 1024, 'k')
                + "\" = \"v\";\n\"pid\" = \"1\";\n"
                                  << true << "1" << 1 << 0;
        // A line ends at a line feed only: CR-only line ends make one line of two entries,
        // which yields none.
        QTest::newRow("CR-only line ends")
            << file << QByteArray("\"pid\" = \"1\";\r\"MainPid\" = \"2\";\r") << true << "" << 0
            << 0;
        QTest::newRow("a directory named InfoPlist.strings")
            << "directory" << QByteArray() << false << "" << 0 << 0;
        QTest::newRow("a broken symbolic link") << "link" << QByteArray() << false << "" << 0 << 0;
        QTest::newRow("no Resources folder")
            << "no resources" << QByteArray() << false << "" << 0 << 0;
    }

    // Makes the file as the row's kind says, then checks the dealer, the data center and the lint
    // in turn on the same path. The kind "no resources" matches no branch, so nothing is created
    // for it.
    void agentFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(bool, read);
        QFETCH(QString, pid);
        QFETCH(int, extras);
        QFETCH(int, homeLength);

        const QString path = AgentFixture::agentFile(resources, "en");
        if (kind == "file") {
            QVERIFY(AgentFixture::write(resources, "en", content));
        } else if (kind == "directory") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "link") {
            // The language folder has to exist before a link can be made in it; the link's target
            // is never created.
            QVERIFY(QDir().mkpath(resources + "/en.lproj"));
            QVERIFY(QFile::link(dir->filePath("nowhere"), path));
        }

        EVyrMacDealer dealer(resources);
        dealer.setVersion("1");
        QCOMPARE(dealer.setLanguageChange("en"), read);
        QCOMPARE(dealer.getPID(), pid);
        QCOMPARE(dealer.snapshot()->extraEntries().size(), extras);
        QCOMPARE(dealer.getHomeAddressForAboutShow().size(), homeLength);
        QVERIFY(!dealer.hasAgentInfo());
        QCOMPARE(dealer.getLanguageList(), read ? QStringList {"en"} : QStringList());
        // Tries kinds just outside the range too. Only kind 14 looks up the parameter as a key, so
        // only the row with 1000 extras, which holds Key1, gives an address; in the others each
        // kind must be empty.
        for (int type = -1; type <= 15; ++type)
            QCOMPARE(dealer.getLinkAddress(type, "Key1").isEmpty(), type != 14 || extras != 1000);

        EVyrDataCenter center(resources);
        center.initData({{"VYR_Link_Address", "https://r.example"}});
        // No row has HasAgent, so the data center refuses the language and builds the address from
        // its base. The pid stays empty even where the file has one, such as 41.
        QVERIFY(!center.setLanguageChange("en"));
        QCOMPARE(center.getLinkAddress(4, QString()),
                 QStringLiteral("https://r.example/go?pid=&a=db&v="));

        // The inspection tool's reader takes the same files.
        const QVector<EVyrAgentLint::Finding> findings = EVyrAgentLint::lintFile(path);
        if (!read) {
            const QString code = kind == "directory" ? QStringLiteral("not-a-file")
                : kind == "link"                     ? QStringLiteral("broken-link")
                                                     : QStringLiteral("unreadable");
            QCOMPARE(findings.first().code, code);
        } else if (content.startsWith("bplist00")) {
            // (Cut before its trailer: a damaged list.)
            QCOMPARE(findings.first().code, QStringLiteral("plist-damaged"));
        }
    }

    // What Apple reads of a text agent file, as CoreFoundation's decoding and parser decide it:
    // one row for each way the tools' reading once differed from it.
    void appleReadings_data()
    {
        // An unreadable row has an empty entry list.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QStringList>("entries"); // key=value
        QTest::newRow("a first token that starts nothing")
            << QByteArray("|") << false << QStringList();
        // The four bytes after the mark make 0x00FFFE00 in little-endian order, above the last
        // code point 0x10FFFF.
        QTest::newRow("a UTF-32 mark, then no UTF-32")
            << QByteArray("\xff\xfe\0\0\0\xfe\xff\0", 8) << false << QStringList();
        // The text is really little-endian, so reading it as big-endian turns a quote, 0x22 then
        // 0, into U+2200, and no string begins.
        QTest::newRow("UTF-16 without a mark: two bytes skipped, big-endian")
            << QByteArray("\n\0\"\0a\0\"\0=\0\"\0b\0\"\0;\0", 18) << false << QStringList();
        QTest::newRow("mostly zero bytes, but UTF-8 by the first two")
            << QByteArray("a0\0 ", 4) << false << QStringList();
        // Here both entries are read, whereas the dealer finds none in a file with such line ends;
        // see the CR-only row of agentFiles_data().
        QTest::newRow("CR-only line ends: a CR kept in a value")
            << QByteArray("\"a\" = \"b\rc\";\r\"d\" = \"e\";\r") << true
            << QStringList {"a=b\rc", "d=e"};
        QTest::newRow("zero bytes") << QByteArray() << false << QStringList();
        QTest::newRow("a stray 0xA9 byte") << QByteArray("\"a\" = \"\xa9 2024\";") << true
                                           << QStringList {QStringLiteral("a=\uFFFD 2024")};
        // With the mark in front, one bad byte makes the whole file unreadable; the row above,
        // without a mark, loses only a character.
        QTest::newRow("a UTF-8 mark, then no UTF-8")
            << QByteArray("\xef\xbb\xbf\"a\" = \"b\xe9\";") << false << QStringList();
        // Octal 251 is 0xA9, the right single quote U+2019 in that encoding, and octal 376 is
        // 0xFE, which comes out as U+0000.
        QTest::newRow("octal escapes in NextStep Latin")
            << QByteArray("\"a\" = \"\\251\\376\";") << true
            << QStringList {QStringLiteral("a=") + QChar(0x2019) + QChar(0)};
        QTest::newRow("data digits not in pairs")
            << QByteArray("a = <0 a>;") << false << QStringList();
        QTest::newRow("a quote never closed in braces")
            << QByteArray("k = {\"};") << true << QStringList {"k=<a dictionary>"};
        QTest::newRow("a UTF-16 mark alone") << QByteArray("\xff\xfe") << false << QStringList();
    }

    // Entries are compared in order, each joined as key=value, so a change in their order fails as
    // well.
    void appleReadings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        QFETCH(QStringList, entries);
        const EVyrAgentLint::AppleEntries apple = EVyrAgentLint::appleEntries(bytes);
        QCOMPARE(apple.readable, readable);
        QStringList read;
        for (const auto &entry : apple.entries)
            read << entry.first + '=' + entry.second;
        QCOMPARE(read, entries);
        // The lint says the same: a file Apple reads nothing of has its finding.
        if (!readable && !bytes.isEmpty()) {
            // An empty file is exempt. For the others one matching error among the findings is
            // enough, as the lint may report more than one thing about the same bytes.
            const QVector<EVyrAgentLint::Finding> findings = EVyrAgentLint::lintBytes(bytes);
            QVERIFY(std::any_of(findings.cbegin(), findings.cend(), [](const auto &finding) {
                return finding.severity == EVyrAgentLint::Error
                    && (finding.code.startsWith(QLatin1String("apple-"))
                        || finding.message.contains(QLatin1String("Apple none either")));
            }));
        }
    }

    // A property list nested tens of thousands of levels deep overflowed the stack inside
    // libplist's recursive readers; the tools now refuse it before libplist sees it, at once.
    void deepPropertyLists_data()
    {
        // The rows pin 500 levels as read and 513 as refused; the depths between them are not
        // tested. An array that holds itself has one level on paper, but following its references
        // never ends, so it must be refused as too deep.
        QTest::addColumn<bool>("binary");
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<QString>("code");
        QTest::newRow("XML, 30000 levels") << false << 30000 << false << "plist-too-deep";
        QTest::newRow("binary, 30000 levels") << true << 30000 << false << "plist-too-deep";
        QTest::newRow("XML, 513 levels") << false << 513 << false << "plist-too-deep";
        QTest::newRow("binary, 513 levels") << true << 513 << false << "plist-too-deep";
        QTest::newRow("XML, 500 levels: read") << false << 500 << false << "xml-plist";
        QTest::newRow("binary, 500 levels: read") << true << 500 << false << "binary-plist";
        QTest::newRow("binary, an array that holds itself")
            << true << 1 << true << "plist-too-deep";
    }

    void deepPropertyLists()
    {
        QFETCH(bool, binary);
        QFETCH(int, levels);
        QFETCH(bool, loop);
        QFETCH(QString, code);
        const QByteArray file = DeepPlist::make(binary, levels, loop);
        const QVector<EVyrAgentLint::Finding> findings = EVyrAgentLint::lintBytes(file);
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings.first().code, code);
        // A list shallow enough to be read is an error too, under the code for its format.
        QCOMPARE(findings.first().severity, EVyrAgentLint::Error);
        if (code != QLatin1String("plist-too-deep"))
            QVERIFY2(findings.first().message.contains("Apple reads 2 entries, the agent keys pid"),
                     qPrintable(findings.first().message));
        // The same bytes go through the second entry point, which must refuse a deep list by
        // itself and give two entries for the others.
        const EVyrAgentLint::AppleEntries apple = EVyrAgentLint::appleEntries(file);
        QCOMPARE(apple.readable, code != QLatin1String("plist-too-deep"));
        QCOMPARE(apple.entries.size(), apple.readable ? 2 : 0);
    }

    // A binary list is bounded in what it expands to (each object counted wherever it is
    // referred to) before libplist copies it; a damaged one says what is wrong with it.
    void boundedPropertyLists_data()
    {
        // The message column holds a fragment of the expected text. The limit is 1000000 values:
        // 2^21 is 2097152 and is refused, 2^19 is 524288 and is read.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("shared references, 2^21 values")
            << DeepPlist::shared(21) << "plist-too-large"
            << "objects, each counted where it is referred to, come to more than 1000000 values";
        QTest::newRow("shared references, 2^19 values: read (found by fuzzing)")
            << DeepPlist::shared(18) << "binary-plist"
            << "Apple reads 1 entry, the agent keys pid";
        QTest::newRow("shared references, 2^10 values: read")
            << DeepPlist::shared(10) << "binary-plist"
            << "Apple reads 1 entry, the agent keys pid";
        QTest::newRow("too short for a trailer")
            << QByteArray("bplist00\xD0") << "plist-damaged"
            << "a damaged compiled binary property list (it is too short to hold its 32-byte "
               "trailer): the module reads no entry from it, and Apple none either";
        // The rows from here on change one byte of a sound list. Counted from the end, the trailer
        // has the offset size at -26, the reference size at -25, the low byte of the top object's
        // number at -9 and that of the offset table's position at -1.
        QTest::newRow("offsets of 0 bytes") << mended(-26, 0) << "plist-damaged"
                                            << "(its trailer gives offsets of 0 bytes)";
        QTest::newRow("references of 9 bytes") << mended(-25, 9) << "plist-damaged"
                                               << "(its trailer gives references of 9 bytes)";
        QTest::newRow("a top object past the objects") << mended(-9, 99) << "plist-damaged"
                                                       << "(its trailer names top object 99 of 6)";
        // 0xF0 is 240, far beyond the 60 bytes that come before the trailer in this list.
        QTest::newRow("an offset table past the trailer")
            << mended(-1, char(0xF0)) << "plist-damaged"
            << "(its trailer puts the offset table at byte 240, outside the 60 bytes "
               "before the trailer)";
        // The table of six 4-byte offsets lies right before the 32-byte trailer, so its first
        // entry starts at -56, and adding 3 reaches that entry's low byte.
        QTest::newRow("an object's offset outside the objects")
            << mended(-32 - 4 * 6 + 3, char(0xF0)) << "plist-damaged"
            << "(its offset table puts object 0 at byte 240, outside the objects";
        // Object 0 starts at byte 8, after the header, with a marker byte; byte 10 lies among the
        // references that follow it.
        QTest::newRow("a reference past the objects") << mended(8 + 2, 9) << "plist-damaged"
                                                      << "(object 0 refers to object 9 of 6)";
        // Object 1 exists, so the list is not damaged; it only has the wrong kind of top object,
        // which has a code of its own.
        QTest::newRow("a top object that is a string")
            << mended(-9, 1) << "plist-not-a-dictionary"
            << "a compiled binary property list whose top object is a string, not a dictionary "
               "of entries: the module reads no entry from it, and Apple none either";
    }

    // Exactly one finding is expected, so a damaged list must not set off further findings about
    // its content.
    void boundedPropertyLists()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const QVector<EVyrAgentLint::Finding> findings = EVyrAgentLint::lintBytes(file);
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings.first().code, code);
        QCOMPARE(findings.first().severity, EVyrAgentLint::Error);
        QVERIFY2(findings.first().message.contains(message), qPrintable(findings.first().message));
    }

    // A compiled property list whose key holds a NUL: libplist's key accessor aborts the
    // process on it, the lint reads it (found by fuzzing).
    void plistKeyWithNul()
    {
        const QByteArray file = QByteArray::fromBase64(
            "YnBsaXN0MDDWAQIDBAUGBwgJCg0QXUNoYW5uAgBTaVh0Z3JuSGGKAAAAbnRUZGF0YVRkaWN0VGxp"
            "c3RTcGlkVEFDTUVRMUIAAdELDFFrUXaiDg8QAVFhEAcIFSMsMTY7P0RGSUxOUFNVVwAAAAAAAAEB"
            "AAAAAAAAABEAAAAAAAAAAAAAAAAAAABZ");
        // An abort here would end the whole test program, not just fail this test.
        const QVector<EVyrAgentLint::Finding> findings = EVyrAgentLint::lintBytes(file);
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings.first().code, QStringLiteral("binary-plist"));
        QVERIFY2(findings.first().message.contains("Apple reads 6 entries"),
                 qPrintable(findings.first().message));
    }
};

QTEST_MAIN(TestBadInput)
#include "tst_evyrbadinput.moc"
