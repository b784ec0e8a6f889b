// evyr-stamp run as a process on bundles written for each test, each result read back through
// the module's dealer.
#include "evyrdatacenter.h"
#include "evyrmacdealer.h"

#include "agentfixture.h"
#include "encodings.h"
#include "evyrversion.h"
#include "linkkinds.h"
#include "moduletest.h"
#include "toolrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

namespace {

// Runs the stamp tool in a process of its own and judges it by what a caller can see: exit status,
// both output streams and the bytes left on disk. init() lays out an empty Reader.app for each
// test; a test then writes strings files and a JSON file of partner data, calls stamp(), and
// compares the files through readAll() or asks a new EVyrMacDealer what it reads. Status 0 goes
// with work done, 2 with a refusal or usage error, and 1 with a batch in which a partner failed or
// a verify that found a mismatch. Tests of refusals also compare the files with their old bytes,
// as a refused run must write nothing.
struct Run
{
    // No status the tests expect, so a Run that was never filled in cannot pass for a success.
    // stamp() fills the fields by position, so their order counts.
    int status = -1;
    QString out;
    QString err;
};

// The prefix is shell text put before the tool's command; only writeFailure() uses it, to run the
// tool under a file-size limit.
Run stamp(const QStringList &arguments, const QString &shellPrefix = QString())
{
    const ToolRunner::Run run =
        ToolRunner::run(QStringLiteral(EVYR_STAMP_TOOL), arguments, 120000, shellPrefix);
    // Output is taken as UTF-8, so that paths and messages can be compared as QStrings.
    return {run.status, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

// A file that cannot be opened gives the text "<missing>" and not an empty array, so a comparison
// tells a removed file from an emptied one. languagesAndNewFiles() depends on this where it
// expects a file to stay with nothing in it.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lines in an encoding, each with its end; the last without one when finalNewline is false.
QByteArray encoded(const QStringList &lines, const QString &encoding, const QString &end,
                   bool finalNewline)
{
    QString text;
    // The end goes after each line but the last, and after the last only with finalNewline: four
    // lines without a final newline hold three ends.
    for (int i = 0; i < lines.size(); ++i)
        text += lines.at(i) + (i + 1 < lines.size() || finalNewline ? end : QString());
    if (encoding == "UTF-16LE")
        return Encodings::utf16(text, Encodings::LittleEndian);
    if (encoding == "UTF-16BE")
        return Encodings::utf16(text, Encodings::BigEndian);
    // Anything but the two UTF-16 names ends up here as UTF-8, a misspelt name included. The three
    // mark bytes are added only for "UTF-8 BOM".
    return (encoding == "UTF-8 BOM" ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
}

// German overrides only BuyURL and takes the other two values from "all". Where entries are
// appended, the tests expect them in the order written here: HasAgent, ChannelString, BuyURL.
const QByteArray acme = "{\"all\": {\"HasAgent\": \"1\", \"ChannelString\": \"ACME\","
                        " \"BuyURL\": \"https://acme.test/buy\"},"
                        " \"languages\": {\"de\": {\"BuyURL\": \"https://acme.test/de/buy\"}}}";

} // namespace

class TestStamp : public ModuleTest
{
    Q_OBJECT

private:
    // Path of the Reader.app in the current test's folder, set anew by init().
    QString bundle;

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // see one another's files. It hides the base class's init(), which therefore has to be called
    // by name.
    void init()
    {
        // Has to come first, as dir is used on the next line.
        ModuleTest::init();
        bundle = dir->filePath("Reader.app");
        // The inherited path is pointed into the bundle, so the fixtures and the dealers work on
        // the same folder the tool finds from the bundle's path.
        resources = bundle + "/Contents/Resources";
        QVERIFY(QDir().mkpath(resources));
    }

    // put, then read back: the changed and appended lines are as asked, every other byte is as
    // it was, whatever the encoding and the line ends.
    void roundTrip_data()
    {
        // Encoding, line end and final newline are varied together, because appended lines have to
        // take over all three from the file they are added to.
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("finalNewline");
        QTest::newRow("UTF-8") << "UTF-8"
                               << "\n"
                               << true;
        QTest::newRow("UTF-8 with byte-order mark") << "UTF-8 BOM"
                                                    << "\n"
                                                    << true;
        QTest::newRow("UTF-16 LE") << "UTF-16LE"
                                   << "\n"
                                   << true;
        QTest::newRow("UTF-16 BE, CR LF") << "UTF-16BE"
                                          << "\r\n"
                                          << true;
        QTest::newRow("UTF-8, CR LF") << "UTF-8"
                                      << "\r\n"
                                      << true;
        // The old last line has no end, so one has to be added before the first appended line,
        // while the new last line again has none: six lines with five ends.
        QTest::newRow("no final newline") << "UTF-8"
                                          << "\n"
                                          << false;
        QTest::newRow("UTF-16 LE, CR LF, no final newline") << "UTF-16LE"
                                                            << "\r\n"
                                                            << false;
    }

    void roundTrip()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, end);
        QFETCH(bool, finalNewline);
        // One line of each kind the tool has to keep apart: a comment with a non-ASCII letter, a
        // key without quotes, an indented entry of a key to be changed with a comment behind it,
        // and an entry that is none of the partner's.
        const QStringList before {
            "/* Partner data \xC3\xA9 */", "NSCameraUsageDescription = \"Scans\";",
            "  \"BuyURL\" = \"https://old.example/buy\"; // was", "\"CFBundleName\" = \"Reader\";"};
        QVERIFY(AgentFixture::write(resources, "en", encoded(before, encoding, end, finalNewline)));
        const QString agent = writeFile("acme.json", acme);

        const Run run = stamp({"put", bundle, "--agent", agent});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QString());
        // BuyURL is already there, so its value changes in place and the indentation and the
        // trailing comment stay. HasAgent and ChannelString are not, so they are appended.
        const QStringList after {before.at(0),
                                 before.at(1),
                                 "  \"BuyURL\" = \"https://acme.test/buy\"; // was",
                                 before.at(3),
                                 "\"HasAgent\" = \"1\";",
                                 "\"ChannelString\" = \"ACME\";"};
        // Compares the raw bytes of the whole file, so a changed mark, line end or byte order
        // would fail here even if the text read the same.
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")),
                 encoded(after, encoding, end, finalNewline));

        // A second check by the module itself: the bytes may be as planned and still not be read
        // as the partner's data.
        EVyrMacDealer dealer(resources);
        QVERIFY(dealer.setLanguageChange("en"));
        QVERIFY(dealer.hasAgentInfo());
        QCOMPARE(dealer.getChannel(), QStringLiteral("ACME"));
        QCOMPARE(dealer.getLinkAddress(LinkBuy, QString()),
                 QStringLiteral("https://acme.test/buy"));
        // An entry that is not the partner's is still found among the extra entries after the
        // stamp.
        QCOMPARE(dealer.snapshot()->extraEntries().value("CFBundleName"), QStringLiteral("Reader"));
    }

    // A real-looking bundle reads back through both fronts with exactly the partner's data; with
    // --config the tool checked the data center's answers itself.
    void bothFronts()
    {
        QVERIFY(
            AgentFixture::write(resources, "en",
                                "/* InfoPlist.strings */\nNSCameraUsageDescription = \"Scans\";\n"
                                "\"CFBundleDisplayName\" = \"Reader\";\n"));
        QVERIFY(AgentFixture::write(resources, "de", "\"CFBundleDisplayName\" = \"Leser\";\n"));
        // The tool gets the link address and the version that initData() is given below, so its
        // own check and this test's ask the data center under the same settings.
        const QString config =
            writeFile("config.json",
                      "{\"VYR_Link_Address\": \"https://go.example\", \"ShortVersion\": \"2\","
                      " \"Language2Pid_ConversionTable\": {\"en\": 101, \"de\": 102}}");
        // pid and HomeString stand only under "all", so German must show them unchanged beside its
        // own BuyURL.
        const QString agent =
            writeFile("acme.json",
                      "{\"all\": {\"HasAgent\": \"1\", \"pid\": \"7\", \"BuyURL\": "
                      "\"https://acme.test/buy\", \"HomeString\": \"https://acme.test/\"},"
                      " \"languages\": {\"de\": {\"BuyURL\": \"https://acme.test/de\"}}}");
        const Run run = stamp({"put", bundle, "--agent", agent, "--config", config});
        QCOMPARE(run.status, 0);
        for (const auto &language : {qMakePair(QString("en"), QString("https://acme.test/buy")),
                                     qMakePair(QString("de"), QString("https://acme.test/de"))}) {
            // A new dealer and a new data center for each language, so no answer can be left over
            // from the language before.
            EVyrMacDealer dealer(resources);
            QVERIFY(dealer.setLanguageChange(language.first));
            QVERIFY(dealer.hasAgentInfo());
            QCOMPARE(dealer.getPID(), QStringLiteral("7"));
            QCOMPARE(dealer.getLinkAddress(LinkBuy, QString()), language.second);
            EVyrDataCenter center(resources);
            // The settings are given before the language is chosen, and they match config.json.
            center.initData({{"VYR_Link_Address", "https://go.example"}, {"ShortVersion", "2"}});
            QVERIFY(center.setLanguageChange(language.first));
            QCOMPARE(center.getLinkAddress(LinkBuy, QString()), language.second);
            QCOMPARE(center.getPid(), QStringLiteral("7"));
            QCOMPARE(center.getHomeAddressForAboutShow(), QStringLiteral("https://acme.test/"));
        }
    }

    // Each language gets its own overrides; a folder without an agent file gets a new one,
    // which rm takes out again.
    void languagesAndNewFiles()
    {
        // A language folder with no agent file in it: put has to create one here, while en already
        // has a file to add to.
        QVERIFY(QDir().mkpath(resources + "/de.lproj"));
        QVERIFY(AgentFixture::write(resources, "en", "\"CFBundleName\" = \"Reader\";\n"));
        // Base.lproj has no agent file either, but put must not create one there, and the dealer
        // does not list Base as a language.
        QVERIFY(QDir().mkpath(resources + "/Base.lproj"));
        const Run run = stamp({"put", bundle, "--agent", writeFile("acme.json", acme)});
        QCOMPARE(run.status, 0);
        // The first line is a comment that marks the file as made by put. The German BuyURL has
        // replaced the one from "all", and the other two values are taken over from it.
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "de")),
                 "/* Written by evyr-stamp put; evyr-stamp rm removes the file again. */\n"
                 "\"HasAgent\" = \"1\";\n\"ChannelString\" = \"ACME\";\n"
                 "\"BuyURL\" = \"https://acme.test/de/buy\";\n");
        QVERIFY(!QFileInfo::exists(resources + "/Base.lproj/InfoPlist.strings"));
        EVyrMacDealer dealer(resources);
        QCOMPARE(dealer.getLanguageList(), (QStringList {"en", "de"}));

        // rm puts the bytes back: the file put created goes, the appended lines go.
        const Run removed = stamp({"rm", bundle});
        // de.lproj's file still has the marking comment and goes as a whole, while from en only
        // the appended lines are taken.
        QCOMPARE(removed.status, 0);
        // The tool prints the path with links resolved, so the expected one is resolved as well;
        // on macOS the temporary folder may be reached through /var, a link to /private/var.
        QVERIFY2(removed.out.contains(
                     "removed "
                     + AgentFixture::agentFile(QFileInfo(resources).canonicalFilePath(), "de")),
                 qPrintable(removed.out));
        QVERIFY(!QFileInfo::exists(AgentFixture::agentFile(resources, "de")));
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")),
                 QByteArray("\"CFBundleName\" = \"Reader\";\n"));
        // A file that was there before put stays, whatever is left in it.
        QVERIFY(AgentFixture::write(resources, "de", "\"HasAgent\" = \"1\";\n"));
        // This file holds nothing but a partner's entry and lacks the comment put writes, so rm
        // empties it and leaves it in place. The empty array expected below would not equal the
        // "<missing>" of a removed file.
        QCOMPARE(stamp({"rm", bundle}).status, 0);
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "de")), QByteArray());
    }

    // Lines that would shadow the new value: refused, with nothing written, and rewritten with
    // --fix.
    void shadowing_data()
    {
        // A row whose expected bytes equal the file's stands for a refusal; shadowing() works out
        // the status and the stream to search from that.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("fix");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("message");
        const QByteArray commented = "\"BuyURL\" = \"https://live\";\n"
                                     "/* \"BuyURL\" = \"https://old\"; */\n\"x\" = \"1\";\n";
        QTest::newRow("commented entry")
            << commented << false << commented
            << "line 2: the module reads BuyURL from inside a comment, which Apple ignores; "
               "--fix rewrites such lines";
        QTest::newRow("commented entry, --fix")
            << commented << true
            << QByteArray("\"BuyURL\" = \"https://acme.test/buy\";\n\"x\" = \"1\";\n")
            << "line 2: removed BuyURL from a comment";
        // Tabs around the equals sign make the module pass the entry over. The fix writes it anew
        // in the spaced form the module reads, on the same line.
        const QByteArray lookalike = "\"BuyURL\"\t=\t\"https://old\";\n";
        QTest::newRow("look-alike the module passes over")
            << lookalike << false << lookalike
            << "line 1: looks like an entry of BuyURL but the module passes it over";
        QTest::newRow("look-alike, --fix")
            << lookalike << true << QByteArray("\"BuyURL\" = \"https://acme.test/buy\";\n")
            << "line 1: rewrote an entry of BuyURL";
        // Apple reads the entry over two lines; the second holds another entry, which a fix
        // must not take with it.
        const QByteArray spanning = "\"BuyURL\" =\n\"https://old\"; \"HomeString\" = \"x\";\n";
        QTest::newRow("look-alike over lines shared with another entry, --fix")
            << spanning << true << spanning << "other entries share its lines: fix it by hand";
    }

    void shadowing()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, fix);
        QFETCH(QByteArray, expected);
        QFETCH(QString, message);
        QVERIFY(AgentFixture::write(resources, "en", file));
        const QString agent =
            writeFile("buy.json", "{\"all\": {\"BuyURL\": \"https://acme.test/buy\"}}");
        // put without --merge also takes out an earlier partner's entries, as fixExposesAlike()
        // shows with HomeString. With it, these rows are only about the key being written.
        const Run run = stamp(QStringList {"put", bundle, "--agent", agent, "--merge"}
                              + (fix ? QStringList {"--fix"} : QStringList()));
        // A refusal leaves the bytes alone, reports on standard error and exits with 2; a fix
        // exits with 0 and says on standard output what it did. A new row for a successful run
        // must therefore change the file, or it would be taken for a refusal.
        const bool refused = expected == file;
        QCOMPARE(run.status, refused ? 2 : 0);
        QVERIFY2((refused ? run.err : run.out).contains(message), qPrintable(run.out + run.err));
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")), expected);
    }

    // In a folder only Apple reads, what the stamp takes out must leave a file Apple reads
    // too: refused, naming the file, with nothing written.
    void appleOnlyFolderStillReads()
    {
        // The length is given because the text holds a zero byte, at which a plain literal would
        // end. The lines are 20 and 11 bytes long, 31 together. Without the first line the file
        // would begin with a quote and the zero byte, which is what the tool has to foresee.
        const QByteArray base("\"HomeString\" = \"x\";\n\"\0\" = \"y\";\n", 31);
        QVERIFY(AgentFixture::write(resources, "en", "\"x\" = \"1\";\n"));
        QVERIFY(AgentFixture::write(resources, "Base", base));
        // The partner has only a pid, so the HomeString in Base counts as an earlier partner's
        // entry and would be taken out.
        const Run run = stamp(
            {"put", bundle, "--agent", writeFile("agent.json", "{\"all\": {\"pid\": \"7\"}}")});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("Base.lproj/InfoPlist.strings: the stamp would leave first "
                                  "bytes for which Apple takes the file for UTF-16BE"),
                 qPrintable(run.err));
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "Base")), base);
        // en alone could have been stamped, but one refused file stops the whole run.
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")), QByteArray("\"x\" = \"1\";\n"));
    }

    // A fix that cuts an earlier partner's entry out of a line of several leaves the entry
    // beside it to the module: refused where another entry of that key makes Apple read it
    // otherwise. (Found by fuzzing.)
    void fixExposesAlike()
    {
        const QByteArray file = "\"HomeString\" = \"old\"; \"k\" = \"a\";\n"
                                "\"y\" = \"1\"; \"k\" = \"b\";\n";
        QVERIFY(AgentFixture::write(resources, "en", file));
        const QString agent = writeFile("pid.json", "{\"all\": {\"pid\": \"7\"}}");
        const Run run = stamp({"put", bundle, "--agent", agent, "--fix"});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("the fix would leave the module reading k as \"a\" and Apple "
                                  "as \"b\""),
                 qPrintable(run.err));
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")), file);
        // Where both read the same, the fix is made.
        const QByteArray same = "\"HomeString\" = \"old\"; \"k\" = \"a\";\n";
        // Only one entry of k is left here, so both readers get "a" and the same cut is accepted;
        // the pid is then appended.
        QVERIFY(AgentFixture::write(resources, "en", same));
        QCOMPARE(stamp({"put", bundle, "--agent", agent, "--fix"}).status, 0);
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")),
                 QByteArray("\"k\" = \"a\";\n\"pid\" = \"7\";\n"));
    }

    // What cannot be written safely is refused before anything is written.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("agent");
        QTest::addColumn<QByteArray>("enFile");
        QTest::addColumn<QString>("message");
        // A file with nothing wrong in it, for the rows in which the partner's data is the reason
        // for the refusal. The later rows turn this round, with plain data and a troublesome file.
        const QByteArray plain = "\"x\" = \"1\";\n";
        QTest::newRow("a double quote in a value")
            << QByteArray("{\"all\": {\"BuyURL\": \"https://a.test/?q=\\\"x\\\"\"}}") << plain
            << "cannot carry a double quote";
        // The doubled backslash leaves \n for the JSON parser, so the key itself holds the line
        // break. Keys are held to the same limits as values.
        QTest::newRow("a line break in a key") << QByteArray("{\"all\": {\"Buy\\nURL\": \"x\"}}")
                                               << plain << "cannot carry a line break";
        // The pid is the JSON number 7 and not the string "7"; it is refused and not converted.
        // The message names the place as all.pid.
        QTest::newRow("a value that is no string")
            << QByteArray("{\"all\": {\"pid\": 7}}") << plain << "all.pid must be a string";
        QTest::newRow("unknown language code")
            << QByteArray("{\"languages\": {\"xx\": {\"pid\": \"7\"}}}") << plain
            << "languages.xx: not a language code";
        // The bad link stands only under German, and still en, which it does not concern, has to
        // stay as it was.
        QTest::newRow("a link that is no web address")
            << QByteArray("{\"languages\": {\"de\": {\"BuyURL\": \"file:///etc/passwd\"}}}")
            << plain << "languages.de.BuyURL is \"file:///etc/passwd\", not a web address";
        QTest::newRow("a link to an application")
            << QByteArray("{\"all\": {\"HelpOnlineURL\": \"/Applications/Calculator.app\"}}")
            << plain << "not a web address (http or https, with a host)";
        // Begins with bplist00, the signature of a binary property list, which cannot be edited as
        // lines of text.
        QTest::newRow("a binary property list in the way")
            << QByteArray("{\"all\": {\"pid\": \"7\"}}") << QByteArray("bplist00\xd0\x08", 10)
            << "a property list";
        // Found by fuzzing: a zero byte first makes the file UTF-16 for Apple.
        QTest::newRow("a zero byte among the first two")
            << QByteArray("{\"all\": {\"pid\": \"7\"}}") << QByteArray("\0- ", 3)
            << "Apple takes this file for UTF-16BE by its first bytes, not for the UTF-8";
        // As CoreFoundation reads them: one UTF-8 mark skipped, a second one read as U+FEFF,
        // which starts no entry; a lone 0xA9 byte read as U+FFFD.
        QTest::newRow("a UTF-8 mark right after the mark")
            << QByteArray("{\"all\": {\"pid\": \"7\"}}")
            << QByteArray("\xef\xbb\xbf\xef\xbb\xbf\"x\" = \"1\";\n")
            << "Apple rejects the whole file at line 1 (the file starts with the character";
        QTest::newRow("a lone 0xA9 byte")
            << QByteArray("{\"all\": {\"pid\": \"7\"}}") << QByteArray("\"x\" = \"\xa9 2024\";\n")
            << "line 1 holds the byte 0xA9, which is not UTF-8 (the copyright sign of Latin-1 or "
               "Mac Roman?): Apple and the module read it as U+FFFD";
        QTest::newRow("a 0xA9 byte, then a 0xE9 byte")
            << QByteArray("{\"all\": {\"pid\": \"7\"}}")
            << QByteArray("\"x\" = \"\xa9\";\n\"y\" = \"\xe9\";\n")
            << "line 2 holds bytes that are not UTF-8 (Latin-1 or another 8-bit encoding?), and "
               "Apple reads nothing of such a file";
        // Found by fuzzing: what the stamp takes out or writes must leave a file Apple reads.
        QTest::newRow("an earlier partner's first line before a zero byte")
            << QByteArray("{\"all\": {\"pid\": \"7\"}}")
            << QByteArray("\"HomeString\" = \"x\";\n\"\0\" = \"y\";\n", 31)
            << "the stamp would leave first bytes for which Apple takes the file for UTF-16BE, "
               "not UTF-8 (a zero byte among the first two?)";
        QTest::newRow("an entry Apple reads on past an escaped quote")
            << QByteArray("{\"all\": {\"pid\": \"7\"}}")
            << QByteArray("\"HomeURL\" = \"https://a.test/c\\\";\nn/\"; \"x\" = \"1\";\n")
            << "line 1: the module reads HomeURL on this line alone, where Apple reads it on to "
               "line 2";
        // The two bytes of a little-endian UTF-16 mark with nothing after them: here the tool's
        // reading and Apple's differ on the encoding itself.
        QTest::newRow("a UTF-16 mark alone")
            << QByteArray("{\"all\": {\"pid\": \"7\"}}") << QByteArray("\xff\xfe")
            << "Apple takes this file for UTF-8 by its first bytes, not for the UTF-16LE";
    }

    void refused()
    {
        QFETCH(QByteArray, agent);
        QFETCH(QByteArray, enFile);
        QFETCH(QString, message);
        // The file is written as raw bytes, as several rows hold bytes that are no valid text.
        QVERIFY(AgentFixture::write(resources, "en", enFile));
        // A folder without an agent file, in which a run that was let through would create one.
        // The last check makes sure that it did not.
        QVERIFY(QDir().mkpath(resources + "/de.lproj"));
        const Run run = stamp({"put", bundle, "--agent", writeFile("agent.json", agent)});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")), enFile);
        QVERIFY(!QFileInfo::exists(AgentFixture::agentFile(resources, "de")));
    }

    // --fix repairs a file Apple rejects for byte-order marks after its own, and says so.
    void strayMarksFixed()
    {
        // Three marks in a row: the first is the file's own and stays, the other two are
        // characters before the first entry. The result below begins with a single mark.
        const QByteArray marks = "\xef\xbb\xbf\xef\xbb\xbf\xef\xbb\xbf";
        QVERIFY(AgentFixture::write(resources, "en", marks + "\"x\" = \"1\";\n"));
        const QString agent = writeFile("agent.json", "{\"all\": {\"pid\": \"7\"}}");
        // Run without --fix first: it has to refuse and name the option that helps. As it writes
        // nothing, the second run starts from the same file.
        const Run refused = stamp({"put", bundle, "--agent", agent});
        QCOMPARE(refused.status, 2);
        QVERIFY2(refused.err.contains("--fix takes out the byte-order marks after the file's own"),
                 qPrintable(refused.err));
        const Run fixed = stamp({"put", bundle, "--agent", agent, "--fix"});
        QCOMPARE(fixed.status, 0);
        QVERIFY2(fixed.out.contains("line 1: took out the byte-order marks after the file's own"),
                 qPrintable(fixed.out));
        // Repair and stamp happen in one run: the marks are gone and the pid is appended.
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")),
                 QByteArray("\xef\xbb\xbf\"x\" = \"1\";\n\"pid\" = \"7\";\n"));
    }

    void remove()
    {
        // A mix of lines for rm: entries alone on a line, one with a comment behind it, and Forum,
        // a key that rm does not take out unless told to.
        QVERIFY(AgentFixture::write(resources, "en",
                                    "/* agent */\n\"HasAgent\" = \"1\";\n\"pid\" = \"5\"; // id\n"
                                    "\"Forum\" = \"https://f\";\n\"BuyURL\" = \"https://b\";\n"));
        const Run run = stamp({"rm", bundle});
        QCOMPARE(run.status, 0);
        // HasAgent and BuyURL go with their whole lines. Behind pid stands a comment, so only the
        // entry is cut, and the line stays as " // id" with its leading space.
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")),
                 QByteArray("/* agent */\n // id\n\"Forum\" = \"https://f\";\n"));
        EVyrMacDealer dealer(resources);
        // The language can still be chosen, since the file stays; only the agent's data is gone
        // from it.
        QVERIFY(dealer.setLanguageChange("en"));
        QVERIFY(!dealer.hasAgentInfo());
        QCOMPARE(dealer.getPID(), QString());

        // --keys names further keys to take out. The file then holds only comments and is still
        // kept.
        QCOMPARE(stamp({"rm", bundle, "--keys", "Forum"}).status, 0);
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")),
                 QByteArray("/* agent */\n // id\n"));
    }

    void dryRun()
    {
        const QByteArray file =
            "// a\n// b\n// c\n// d\n\"BuyURL\" = \"old\";\n// e\n// f\n// g\n// h\n";
        QVERIFY(AgentFixture::write(resources, "en", file));
        const Run run =
            stamp({"put", bundle, "--dry-run", "--agent",
                   writeFile("a.json",
                             "{\"all\": {\"BuyURL\": \"https://new.test/\", \"pid\": \"7\"}}")});
        QCOMPARE(run.status, 0);
        const QString path = AgentFixture::agentFile(resources, "en");
        // One hunk: the changes stand closer than twice the context.
        QCOMPARE(run.out,
                 "--- a" + path + "\n+++ b" + path
                     + "\n"
                       "@@ -2,8 +2,9 @@\n // b\n // c\n // d\n-\"BuyURL\" = \"old\";\n"
                       "+\"BuyURL\" = \"https://new.test/\";\n // e\n // f\n // g\n // h\n"
                       "+\"pid\" = \"7\";\n");
        // The diff only tells what would be done; the file keeps its old bytes.
        QCOMPARE(readAll(path), file);
    }

    // One copy per partner; a partner that fails leaves nothing, and the others go on.
    void batch()
    {
        QVERIFY(AgentFixture::write(resources, "en", "\"CFBundleName\" = \"Reader\";\n"));
        // An empty folder and a link give the copy something besides plain files to carry over.
        QVERIFY(QDir().mkpath(bundle + "/Contents/MacOS"));
        QVERIFY(QFile::link("Resources/en.lproj", bundle + "/Contents/link"));
        // Three outcomes in one run: acme works, quote has a double quote in its pid and must
        // fail, and beta comes after the failure to show that the batch goes on. For English
        // beta's own 23 wins over the 22 from "all".
        const QString partners = writeFile(
            "partners.json",
            "{\"partners\": [{\"name\": \"acme\", \"all\": {\"HasAgent\": \"1\", \"pid\": \"11\"}},"
            " {\"name\": \"quote\", \"all\": {\"pid\": \"1\\\"1\"}},"
            " {\"name\": \"beta\", \"all\": {\"pid\": \"22\"}, \"languages\": {\"en\": {\"pid\": "
            "\"23\"}}}]}");
        const QString out = dir->filePath("out");
        const Run run = stamp({"batch", bundle, "--partners", partners, "--out", out});
        // Status 1 tells a batch in which a partner failed from a run refused as a whole, which
        // gives 2.
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains("[1/3] acme: ok"), qPrintable(run.out));
        QVERIFY(run.out.contains(
            "[2/3] quote: FAILED: its data: all.pid: the agent file cannot carry a double quote"));
        QVERIFY(run.out.contains("batch: 2 made, 0 kept, 1 failed"));
        // Hidden entries are listed too, so a half-made folder left by the failed partner would
        // show up here.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList {"acme", "beta"}));
        for (const auto &partner : {qMakePair(QString("acme"), QString("11")),
                                    qMakePair(QString("beta"), QString("23"))}) {
            const QString copy = out + "/" + partner.first + "/Reader.app";
            // Beside each copy stands one JSON file and nothing else. It lies outside the bundle,
            // whose content it therefore does not change.
            QCOMPARE(QDir(out + "/" + partner.first)
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     (QStringList {"Reader.app", "Reader.app.evyr-build.json"}));
            EVyrMacDealer dealer(copy + "/Contents/Resources");
            QVERIFY(dealer.setLanguageChange("en"));
            QCOMPARE(dealer.getPID(), partner.second);
            // The link has to arrive as a link and not as a copy of the folder it points to.
            QVERIFY(QFileInfo(copy + "/Contents/link").isSymLink());
        }
        // The source bundle is untouched.
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")),
                 QByteArray("\"CFBundleName\" = \"Reader\";\n"));
    }

    // The command line as a CI job meets it: --version, an option of another command refused
    // (never ignored), --quiet, and a run-level error as the JSON document's "error".
    void commandLine_data()
    {
        // Capital words stand for paths known only once the row runs. The out column is compared
        // exactly unless it ends in "...", which suits text with a time in it or a long JSON
        // document.
        QTest::addColumn<QStringList>("arguments"); // BUNDLE, AGENT, PARTNERS, OUT replaced
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // standard output, exactly or (ending in "...") its start
        QTest::addColumn<QString>("err"); // in standard error
        QTest::newRow("--version")
            << QStringList {"--version"} << 0 << "evyr-stamp " EVYR_VERSION "\n"
            << QString();
        QTest::newRow("an option of batch given to put")
            << QStringList {"put", "BUNDLE", "--agent", "AGENT", "--partners", "PARTNERS"} << 2
            << QString() << "--partners is not an option of put (see --help)";
        QTest::newRow("an option of batch given to verify")
            << QStringList {"verify", "BUNDLE", "--agent", "AGENT", "--sign", "-"} << 2 << QString()
            << "--sign is not an option of verify";
        // Only the closing line is left, without the progress line for the partner that batch()
        // sees. The text after "in " varies from run to run, so the comparison stops there.
        QTest::newRow("--quiet") << QStringList {"batch", "BUNDLE", "--partners", "PARTNERS",
                                                 "--out", "OUT",    "--quiet"}
                                 << 0 << "batch: 1 made, 0 kept, 0 failed, in ..." << QString();
        // With JSON chosen the error goes to both streams: as a document on standard output and as
        // plain text on standard error. commandLine() rewrites the document in compact form with
        // its keys in alphabetical order, so the expected start has to be in that form too.
        QTest::newRow("--format json, a usage error")
            << QStringList {"batch", "BUNDLE", "--format", "json"} << 2
            << "{\"command\":\"batch\",\"error\":{\"code\":2,\"message\":\"batch needs "
               "--partners FILE and --out DIR\"},..."
            << "batch needs --partners FILE and --out DIR";
        QTest::newRow("--format json, an option of another command")
            << QStringList {"put", "BUNDLE", "--shard", "1/2", "--format", "json"} << 2
            << "{\"command\":\"put\",\"error\":{\"code\":2,\"message\":\"--shard is not an "
               "option of put (see --help)\"},..."
            << "--shard is not an option of put";
        // Checks two things: the form with an equals sign is honoured even though the arguments
        // cannot be parsed, and the command is then reported as empty although verify was given.
        QTest::newRow("--format=json, an unknown option")
            << QStringList {"verify", "BUNDLE", "--bogus", "--format=json"} << 2
            << "{\"command\":\"\",\"error\":{\"code\":2,\"message\":\"Unknown option "
               "'bogus'.\"},..."
            << "Unknown option 'bogus'.";
        QTest::newRow("--format json, no bundle")
            << QStringList {"verify", "--format", "json"} << 2
            << "{\"command\":\"verify\",\"error\":{\"code\":2,\"message\":\"give a command "
               "(put, rm, batch or verify) and one BUNDLE (see --help)\"},..."
            << "give a command";
        // Status 1 and not 2 shows that "table" is accepted: the command runs, and fails because
        // the bundle was never stamped with the partner's data.
        QTest::newRow("--format table, evyr-inspect's word for text")
            << QStringList {"verify", "BUNDLE", "--agent", "AGENT", "--format", "table"} << 1
            << "FAILED ..." << QString();
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QVERIFY(AgentFixture::write(resources, "en", "\"CFBundleName\" = \"Reader\";\n"));
        const QString agent = writeFile("acme.json", acme);
        // A partner with a name and no data is enough for a copy, so the --quiet row counts one
        // made.
        const QString partners =
            writeFile("partners.json", "{\"partners\": [{\"name\": \"acme\"}]}");
        // The anchors limit the replacement to arguments that are the word as a whole, so a path
        // put in by one line is not changed by the next.
        arguments.replaceInStrings(QRegularExpression("^BUNDLE$"), bundle);
        arguments.replaceInStrings(QRegularExpression("^AGENT$"), agent);
        arguments.replaceInStrings(QRegularExpression("^PARTNERS$"), partners);
        arguments.replaceInStrings(QRegularExpression("^OUT$"), dir->filePath("out"));
        // Not const, because a JSON document in out is rewritten below before it is compared.
        Run run = stamp(arguments);
        QCOMPARE(run.status, status);
        // The JSON document's compact form, for comparing its start.
        if (run.out.startsWith('{'))
            run.out = QString::fromUtf8(
                QJsonDocument::fromJson(run.out.toUtf8()).toJson(QJsonDocument::Compact));
        // chopped(3) drops the dots, and the rest has to be the start of the output. An empty
        // expected text goes the other way and demands that standard output is empty.
        if (out.endsWith("..."))
            QVERIFY2(run.out.startsWith(out.chopped(3)), qPrintable(run.out));
        else
            QCOMPARE(run.out, out);
        // An empty expected text is contained in any string, so rows without a message check
        // nothing on standard error.
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
    }

    // The guide says the number of notarizations in flight that --help says a batch takes
    // where --notary-jobs does not say.
    void notaryJobsDefault()
    {
        const Run help = stamp({"--help"});
        QCOMPARE(help.status, 0);
        // simplified() turns line breaks and runs of spaces into single spaces, so the pattern
        // matches however --help wraps its text. The number is captured and not written here, so
        // the default can change without a change to this test.
        const QRegularExpression helpSays(
            "--notary-jobs <N> .*? in flight at once \\(default: (\\d+)\\)");
        const QRegularExpressionMatch inHelp = helpSays.match(help.out.simplified());
        QVERIFY2(inHelp.hasMatch(), qPrintable(help.out));
        // If the guide cannot be read, readAll() gives "<missing>", the pattern finds nothing, and
        // the check below fails with the guide's path as its message.
        const QString guide = QString::fromUtf8(readAll(EVYR_PARTNER_BUILDS_DOC)).simplified();
        const QRegularExpression guideSays(
            "`--notary-jobs N` submissions in flight \\(default (\\d+)\\)");
        const QRegularExpressionMatch inGuide = guideSays.match(guide);
        QVERIFY2(inGuide.hasMatch(), EVYR_PARTNER_BUILDS_DOC);
        // Compares the two numbers as text, the guide's against the tool's.
        QCOMPARE(inGuide.captured(1), inHelp.captured(1));
    }

    // A write that fails (here: beyond the file-size limit of the process) leaves the old file.
    void writeFailure()
    {
        const QByteArray file = "\"x\" = \"1\";\n";
        QVERIFY(AgentFixture::write(resources, "en", file));
        // 8000 characters in one value make the new file larger than the limit set below, while
        // the old one is only a few bytes long.
        const QString agent =
            writeFile("big.json", "{\"all\": {\"HomeString\": \"" + QByteArray(8000, 'h') + "\"}}");
        // The limit counts blocks of 512 or 1024 bytes depending on the shell, so it is 2048 or
        // 4096 bytes, under 8000 either way. Going over it normally ends the process by the XFSZ
        // signal; with that signal ignored, which the tool inherits from the shell, the write
        // fails with an error that the tool can report.
        const Run run = stamp({"put", bundle, "--agent", agent}, "trap '' XFSZ; ulimit -f 4;");
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("every file is as it was"), qPrintable(run.err));
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")), file);
        // Hidden files are listed too, so a partly written temporary file left beside the old one
        // would be found.
        QCOMPARE(QDir(resources + "/en.lproj").entryList(QDir::Files | QDir::Hidden),
                 QStringList {"InfoPlist.strings"});
    }
};

// Needs no display: the tests run in a plain QCoreApplication, and the tool is a process of its
// own. The include below brings in the moc output for the class declared here.
QTEST_GUILESS_MAIN(TestStamp)
#include "tst_evyrstamp.moc"
