// evyr-inspect run as a process on bundles written for each test.
#include "agentfixture.h"
#include "deepplist.h"
#include "encodings.h"
#include "evyrversion.h"
#include "moduletest.h"
#include "sealfixture.h"
#include "toolrunner.h"
#include "volume.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Run = ToolRunner::Run;

// A complete agent file that the tool reports nothing against: each entry is quoted, on a line of
// its own and without tabs. The "clean, strict" row depends on that, so an entry added here must
// keep this form. BuyURL is one of the module's own link keys; Forum is an extra key, which comes
// out under LinkOther.
const QByteArray agentFile = "\"HasAgent\" = \"1\";\n"
                             "\"ChannelString\" = \"Partner\";\n"
                             "\"pid\" = \"51\";\n"
                             "\"BuyURL\" = \"https://p.example/buy\";\n"
                             "\"Forum\" = \"https://p.example/forum\";\n";

// The values differ in JSON type on purpose: ShortVersion and the pid for en are numbers, the pid
// for fr is a string. They reappear in the links the data center composes, as pid=101, a=nw for
// the custom link "news", and v=2.5.
const QByteArray configuration =
    "{\"VYR_Link_Address\": \"https://r.example\", \"ShortVersion\": 2.5,"
    " \"AboutUrlDisplayString\": {\"en\": \"https://about.example/en\"},"
    " \"Language2Pid_ConversionTable\": {\"en\": 101, \"fr\": \"102\"},"
    " \"Custom_Link_Parameters\": {\"news\": \"nw\"}}";

} // namespace

// Every test follows one pattern: init() makes an empty bundle, the test writes language folders
// into it, runs the real tool on it and compares exit status, output and error text. Functions
// ending in _data supply the rows for the test of the same name, which Qt Test runs once per row,
// with init() before each run. The tool's exit status is 0 for a written report, 1 when --strict
// meets an error or a warning, and 2 when no report could be made.
class TestInspect : public ModuleTest
{
    Q_OBJECT

private:
    // Path of Partner.app in the test's temporary folder, set by init(). Tests write through
    // resources, which lies inside it, and hand this path to the tool.
    QString bundle;

    // Runs the tool and returns its exit status, output and error text without judging them, so
    // tests that expect a failure call this directly.
    static Run inspect(const QStringList &arguments)
    {
        return ToolRunner::run(QStringLiteral(EVYR_INSPECT_TOOL), arguments);
    }

    // Puts --json in front, so callers can end their arguments with the PATH. Anything but a quiet
    // success is only printed as a warning, and output that does not parse gives an empty object,
    // on which the caller's comparisons then fail. Runs with --strict that may exit with 1 go
    // through inspect() instead, where the status is compared.
    QJsonObject inspectJson(const QStringList &arguments)
    {
        const Run run = inspect(QStringList {QStringLiteral("--json")} + arguments);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
        // A warning and not a QVERIFY, because that macro leaves the function with a bare return,
        // which a function with a result cannot have. The tool's error text lands in the test log
        // beside the comparison that fails.
        if (run.status != 0 || error.error != QJsonParseError::NoError || !run.err.isEmpty())
            qWarning("evyr-inspect: status %d, %s", run.status, run.err.constData());
        return document.object();
    }

    // The index is a position in the report's "languages" array, not tied to a code. With one
    // language folder in the bundle it is 0. Past the end, Qt yields an undefined value and this
    // returns an empty object.
    static QJsonObject language(const QJsonObject &report, int index)
    {
        return report.value("languages").toArray().at(index).toObject();
    }

private Q_SLOTS:
    void init()
    {
        // The base class goes first, since dir is used on the next line.
        ModuleTest::init();
        bundle = dir->filePath("Partner.app");
        // Points the fixtures at the bundle's own folder. It is set after the base class's init(),
        // so this is the value the tests see.
        resources = bundle + "/Contents/Resources";
        QVERIFY(QDir().mkpath(resources));
    }

    // Checks the table for two languages at once: en with agent data, and fr with an ordinary
    // application key only, which has to show as a language without an agent.
    void tableWithAgent()
    {
        QVERIFY(AgentFixture::write(resources, "en", agentFile));
        QVERIFY(AgentFixture::write(resources, "fr", "\"CFBundleName\" = \"Partenaire\";\n"));
        // The version given here is appended to the links as &v=1.0, which the patterns for
        // LinkBuy and LinkOther expect. A link without a value, such as LinkUpdated, shows as "-"
        // and gets no version.
        const Run run = inspect({"--app-version", "1.0", bundle});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QByteArray());
        const QString out = QString::fromUtf8(run.out);
        // These are regular expressions: " +" spans the padding between columns, whose width
        // depends on the other rows, and a leading line break ties a pattern to the start of a
        // row. Forum is expected twice, once as an opened link with the version added and once as
        // the plain value from the file.
        for (const char *pattern :
             {"Languages present: +en, fr\n", "\nen  \\(.*/en.lproj/InfoPlist.strings\\)\n",
              "\n  agent file read +yes\n  agent +yes\n  channel +Partner\n",
              "\n  product id +51\n", "\n  LinkBuy +https://p.example/buy&v=1.0\n",
              "\n  LinkUpdated +-\n", "\n  LinkOther Forum +https://p.example/forum&v=1.0\n",
              "\n    \"Forum\" +\"https://p.example/forum\"\n", "\nfr  \\(", "\n  agent +no\n"}) {
            // On a mismatch the message gives the pattern and the whole table, since the pattern
            // alone would not show what the tool printed.
            QVERIFY2(QRegularExpression(QLatin1String(pattern)).match(out).hasMatch(),
                     qPrintable(QLatin1String(pattern) + QLatin1String("\nnot in:\n") + out));
        }
    }

    // evyr-stamp's word for the human format, text, names the table here too.
    void textIsTable()
    {
        // Both runs read the same bundle, so the outputs must agree byte for byte; only the
        // format's name differs.
        QVERIFY(AgentFixture::write(resources, "en", agentFile));
        const Run table = inspect({"--format", "table", bundle});
        const Run text = inspect({"--format", "text", bundle});
        QCOMPARE(text.status, 0);
        QCOMPARE(text.out, table.out);
    }

    // Each row holds the link the module gives ("dealer") and what the data center makes of the
    // same file ("center"). With an agent the data center takes the partner's link and pid;
    // without one it composes its own from the configuration.
    void json_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("agent");
        QTest::addColumn<QString>("dealerBuy");
        QTest::addColumn<QString>("centerBuy");
        QTest::addColumn<QString>("centerPid");
        // The two columns for the same link differ in the version: the module appends the 9 from
        // --app-version, while the data center passes the partner's address on as it stands.
        QTest::newRow("agent") << agentFile << true << "https://p.example/buy&v=9"
                               << "https://p.example/buy"
                               << "51";
        // A BuyURL without HasAgent is not agent data. The module still returns it for LinkBuy,
        // but the data center turns to the configuration: pid=101 from the conversion table for
        // en, v=2.5 from ShortVersion.
        QTest::newRow("no agent") << QByteArray("\"BuyURL\" = \"https://p.example/buy\";\n")
                                  << false << "https://p.example/buy&v=9"
                                  << "https://r.example/go?pid=101&a=db&v=2.5"
                                  << "101";
    }

    // Runs one bundle with an application version of 9 and a configuration whose ShortVersion is
    // 2.5. The two numbers differ so that a link built from the wrong source cannot pass.
    void json()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, agent);
        QFETCH(QString, dealerBuy);
        QFETCH(QString, centerBuy);
        QFETCH(QString, centerPid);
        QVERIFY(AgentFixture::write(resources, "en", file));
        const QString config = writeFile("config.json", configuration);
        const QJsonObject report = inspectJson({"--app-version", "9", "--config", config, bundle});
        // The report gives an absolute path, so the expected path is made absolute as well before
        // comparing.
        QCOMPARE(report.value("resources").toString(), QDir(resources).absolutePath());
        QCOMPARE(report.value("languagesPresent").toArray(), QJsonArray {"en"});
        const QJsonObject en = language(report, 0);
        QCOMPARE(en.value("code").toString(), QStringLiteral("en"));
        QCOMPARE(en.value("folder").toString(), QStringLiteral("en.lproj"));
        QVERIFY(en.value("read").toBool());
        QCOMPARE(en.value("hasAgent").toBool(), agent);
        const QJsonObject links = en.value("links").toObject();
        // Every link kind has a key, with or without a link. This count matters for the
        // LinkInstalled check below, because a dropped key would also read as an empty string
        // there.
        QCOMPARE(links.size(), 14);
        QCOMPARE(links.value("LinkBuy").toString(), dealerBuy);
        QCOMPARE(links.value("LinkInstalled").toString(), QString());
        // The second half of the answer for the same language: what the host application's data
        // center returns once the configuration has been applied.
        const QJsonObject center = en.value("dataCenter").toObject();
        QCOMPARE(center.value("agentApplies").toBool(), agent);
        QCOMPARE(center.value("links").toObject().value("LinkBuy").toString(), centerBuy);
        QCOMPARE(center.value("pid").toString(), centerPid);
        // Custom links from the configuration are composed only where no agent applies. With the
        // agent row "news" is absent and reads as an empty string; without it the parameter "nw"
        // becomes a=nw.
        QCOMPARE(center.value("otherLinks").toObject().value("news").toString(),
                 agent ? QString() : QStringLiteral("https://r.example/go?pid=101&a=nw&v=2.5"));
        QCOMPARE(center.value("homeAddressForAboutShow").toString(),
                 QStringLiteral("https://about.example/en"));
    }

    // The table and the JSON document carry the same answers.
    void tableMatchesJson()
    {
        // The sample bundle and its configuration come from paths set by the build, not from
        // init()'s bundle, so this test depends on their contents: at least three languages, and
        // at least one finding at the level of the report.
        const QString sample = QStringLiteral(EVYR_SAMPLE_BUNDLE);
        const QString config = QStringLiteral(EVYR_SAMPLE_CONFIG);
        const QStringList arguments {"--app-version", "2.5.1", "--config", config, sample};
        // The same arguments go to both runs; inspectJson() merely adds --json in front. Any
        // difference in the answers is therefore one between the two writers.
        const QJsonObject report = inspectJson(arguments);
        const Run table = inspect(arguments);
        QCOMPARE(table.status, 0);
        const QStringList lines = QString::fromUtf8(table.out).split('\n');
        const QJsonArray languages = report.value("languages").toArray();
        // Guards the loop below, which would compare nothing if the report held no language.
        QVERIFY(languages.size() >= 3);
        // Counts the rows really compared, for the total checked after the loop.
        int checked = 0;
        for (const QJsonValue &value : languages) {
            const QJsonObject language = value.toObject();
            // Searching a string list with a regular expression matches whole lines, so the
            // pattern needs no anchors. A language's heading is its code, two blanks and the
            // folder's path in parentheses.
            const int heading = lines.indexOf(QRegularExpression(
                QRegularExpression::escape(language.value("code").toString()) + "  \\(.*"));
            QVERIFY(heading >= 0);
            const QJsonObject dealer = language.value("links").toObject();
            // The data center's links use the same kinds as keys as the module's links, which is
            // why one loop over the module's keys can look up both.
            const QJsonObject center =
                language.value("dataCenter").toObject().value("links").toObject();
            for (const QString &kind : dealer.keys()) {
                const QString dealerText = dealer.value(kind).toString();
                const QString centerText = center.value(kind).toString();
                // A table row is the kind, the module's link and the data center's link, with "-"
                // for an empty one. The links are escaped because characters such as "?" and "."
                // have a meaning of their own in a pattern.
                const QString row = "  " + kind + " +"
                    + QRegularExpression::escape(dealerText.isEmpty() ? "-" : dealerText) + " +"
                    + QRegularExpression::escape(centerText.isEmpty() ? "-" : centerText);
                // The search starts at this language's heading, so an equal row of an earlier
                // language does not count. A row that is not found gives -1, which fails the
                // comparison with the heading.
                const int at = lines.indexOf(QRegularExpression(row), heading);
                QVERIFY2(at > heading, qPrintable(row));
                ++checked;
            }
        }
        // With three languages this expects 42 rows. A language whose "links" object came out
        // empty would run the inner loop zero times, and only this total would notice.
        QCOMPARE(checked, 14 * languages.size());
        QCOMPARE(report.value("findings").toArray().size() > 0, true);
    }

    // One file per way the two readings can part, each with what Apple reads, what the
    // module reads, and the finding.
    void readings_data()
    {
        // Each file is written as en's agent file, and readings() expects exactly one finding for
        // it. A new row must therefore trip one rule only.
        QTest::addColumn<QByteArray>("file");
        // Lines count from 1. A 0 marks a finding about the whole file, for which the report has
        // no "line" at all.
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("severity");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("apple"); // key, value; empty: Apple reads none there
        QTest::addColumn<QStringList>("module"); // likewise
        QTest::addColumn<QString>("says"); // part of the message, the fix for line findings

        // Stands for a finding without an "apple" or "module" entry. That does not have to mean
        // the side reads nothing: in the rows for HasAgent, duplicate-key and key-case the line is
        // an ordinary entry, and the finding simply names the module's reading alone.
        const QStringList none;
        // The severity follows the key. A key of the application's own that the module ignores
        // costs nothing and is a note; the same mistake in a key the module uses, as in the next
        // row, is an error.
        QTest::newRow("unquoted key of the app's own")
            << QByteArray("NSCameraUsageDescription = \"Scans codes\";\n") << 1 << "note"
            << "module-ignores" << QStringList {"NSCameraUsageDescription", "Scans codes"} << none
            << "quote the key: \"NSCameraUsageDescription\" = ...;";
        // Apple's format allows a key without quotes, but the module does not read such a line, so
        // the partner's link would be lost.
        QTest::newRow("unquoted reserved key")
            << QByteArray("BuyURL = \"https://p.example/buy\";\n") << 1 << "error"
            << "module-ignores" << QStringList {"BuyURL", "https://p.example/buy"} << none
            << "quote the key";
        // In Apple's format a string standing alone is its own value, so "Title" maps to "Title".
        // The module needs the entry written out.
        QTest::newRow("shorthand") << QByteArray("\"Title\";\n") << 1 << "note"
                                   << "module-ignores" << QStringList {"Title", "Title"} << none
                                   << "write it out: \"Title\" = \"Title\";";
        // The file holds a backslash and the letter n. Apple turns the pair into a line break; the
        // module keeps both characters, which is why its expected value has the doubled backslash.
        QTest::newRow("escapes") << QByteArray("\"Greeting\" = \"Hi\\nthere\";\n") << 1 << "note"
                                 << "reads-differently" << QStringList {"Greeting", "Hi\nthere"}
                                 << QStringList {"Greeting", "Hi\\nthere"} << "keeps escapes";
        // The same difference as in the row before, but HomeString is a key the module uses, which
        // raises the note to an error.
        QTest::newRow("escape in a reserved key's value")
            << QByteArray("\"HomeString\" = \"Tom\\'s\";\n") << 1 << "error"
            << "reads-differently" << QStringList {"HomeString", "Tom's"}
            << QStringList {"HomeString", "Tom\\'s"} << "keeps escapes";
        // The module also picks entries out of comments, so a partner's address that was only
        // commented out is still in force. That is why the advice is to delete the line.
        QTest::newRow("commented entry, reserved key")
            << QByteArray("/* \"BuyURL\" = \"https://old.example\"; */\n") << 1 << "error"
            << "commented-entry" << none << QStringList {"BuyURL", "https://old.example"}
            << "delete the line";
        // An entry with an empty value is still an entry: the module's pair is expected with an
        // empty string, which differs from no pair at all. For a key the module does not use
        // itself, an entry in a comment is a warning.
        QTest::newRow("commented entry, other key")
            << QByteArray("//\"Sound\" = \"\";\n") << 1 << "warning"
            << "commented-entry" << none << QStringList {"Sound", ""} << "from inside a comment";
        // The later line wins for the module, so the commented value 2 replaces the live 1. Only
        // the commented entry is reported; the repeated key does not bring a duplicate-key finding
        // on top.
        QTest::newRow("commented entry overriding a live one")
            << QByteArray("\"pid\" = \"1\";\n// \"pid\" = \"2\";\n") << 2 << "error"
            << "commented-entry" << none << QStringList {"pid", "2"}
            << "overrides the value of line 1";
        QTest::newRow("entry over several lines")
            << QByteArray("\"BuyURL\" = \"https://p.example/\nbuy\";\n") << 1 << "error"
            << "module-ignores" << QStringList {"BuyURL", "https://p.example/\nbuy"} << none
            << "join lines 1\u20132";
        // Apple reads A and B, the module neither. The line gets one finding, which shows the
        // first entry on it.
        QTest::newRow("several entries on a line")
            << QByteArray("\"A\" = \"1\"; \"B\" = \"2\";\n") << 1 << "note"
            << "module-ignores" << QStringList {"A", "1"} << none
            << "put each entry on a line of its own";
        // One blank between the closing quote and the semicolon is enough for the module to pass
        // over the line, though Apple accepts it.
        QTest::newRow("blank before ;") << QByteArray("\"pid\" = \"1\" ;\n") << 1 << "error"
                                        << "module-ignores" << QStringList {"pid", "1"} << none
                                        << "remove the blank before \";\"";
        // Apple takes tabs around "=" as white space. The module does not read the line, and as
        // pid is a key it uses, this is an error.
        QTest::newRow("tab around =")
            << QByteArray("\"pid\"\t=\t\"1\";\n") << 1 << "error"
            << "module-ignores" << QStringList {"pid", "1"} << none << "use spaces, not tabs";
        QTest::newRow("whole-file syntax error")
            << QByteArray("\"x\" = \"1\";\n\"pid\" == \"1\";\n") << 2 << "error"
            << "apple-rejects" << none << none << "Apple rejects the whole file";
        // Both sides read this entry alike; the trouble is the value, since only "1" turns the
        // agent on.
        QTest::newRow("HasAgent not 1")
            << QByteArray("\"HasAgent\" = \"true\";\n") << 1 << "error"
            << "has-agent-value" << none << QStringList {"HasAgent", "true"} << "not \"1\"";
        QTest::newRow("key set again with another value")
            << QByteArray("\"pid\" = \"1\";\n\n\"pid\" = \"2\";\n") << 3 << "warning"
            << "duplicate-key" << none << QStringList {"pid", "2"} << "first on line 1";
        // Keys are matched by letter case, so "buyURL" is just an extra key and the module's own
        // BuyURL stays unset. The message gives the spelling to use.
        QTest::newRow("reserved key in other case")
            << QByteArray("\"buyURL\" = \"b\";\n") << 1 << "warning"
            << "key-case" << none << QStringList {"buyURL", "b"} << "write \"BuyURL\"";
        QTest::newRow("invalid UTF-8, no byte-order mark")
            << QByteArray("\"x\" = \"1\";\n\"Name\" = \"Caf\xe9\";\n") << 2 << "error"
            << "apple-cannot-decode" << none << none << "Apple cannot convert the file";
        // CoreFoundation's UTF-8 conversion refuses the file, byte-order mark or not.
        QTest::newRow("invalid UTF-8 after a byte-order mark")
            << QByteArray("\xef\xbb\xbf\"x\" = \"1\";\n\"Name\" = \"Caf\xe9\";\n") << 2 << "error"
            << "apple-cannot-decode" << none << none << "save it as UTF-8";
        // The length of 16 is needed: without it QByteArray would end at the NUL and the file
        // would be cut off after the "a".
        QTest::newRow("NUL character") << QByteArray("\"Name\" = \"a\0b\";\n", 16) << 1 << "warning"
                                       << "nul-character" << none << none << "remove it";
        // Whole files the module reads nothing from.
        QTest::newRow("binary property list with a reserved key")
            << QByteArray::fromHex("62706c6973743030d2010203045c434642756e646c654e616d655370696453"
                                   "4170705131080d1a1e22000000000000010100000000000000050000000000"
                                   "0000000000000000000024")
            << 0 << "error"
            << "binary-plist" << QStringList {"pid", "1"} << none << "pid";
        // With no key of the module's in the list there is nothing lost to show, so this is a note
        // without a pair and the message only counts the entries Apple reads.
        QTest::newRow("binary property list of the app's own")
            << QByteArray::fromHex("62706c6973743030d101025c434642756e646c654e616d6553417070080b18"
                                   "000000000000010100000000000000030000000000000000000000000000"
                                   "001c")
            << 0 << "note"
            << "binary-plist" << none << none << "Apple reads 1 entry";
        // Apple accepts an XML property list under this file name, while the module reads no entry
        // from it. The finding shows the key that is lost, and BuyURL makes it an error.
        QTest::newRow("XML property list")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                          "<dict><key>BuyURL</key><string>https://p.example/b</string></dict>"
                          "</plist>\n")
            << 0 << "error"
            << "xml-plist" << QStringList {"BuyURL", "https://p.example/b"} << none << "BuyURL";
        // Without the mark, the byte order has to be assumed, and by the message Apple assumes
        // big-endian. The file is little-endian, so Apple finds no entry in it and neither does
        // the module.
        QTest::newRow("UTF-16 without a byte-order mark")
            << Encodings::utf16("\"pid\" = \"1\";\n", Encodings::LittleEndian,
                                Encodings::WithoutBom)
            << 0 << "error"
            << "utf16-no-bom" << none << none << "Apple none either (it reads the file as UTF-16BE";
        // There is no LF in the file, so the module finds no lines to read, while Apple reads both
        // entries. The finding shows pid, the one of the two that the module uses.
        QTest::newRow("CR-only line ends")
            << QByteArray("\"pid\" = \"1\";\r\"Name\" = \"x\";\r") << 0 << "error"
            << "cr-line-ends" << QStringList {"pid", "1"} << none << "LF";
        // A file holding only a comment is legal for both sides. The note tells the reader that
        // the file has no effect.
        QTest::newRow("no entry at all") << QByteArray("/* nothing */\n") << 0 << "note"
                                         << "no-entries" << none << none << "no entry";
        // Apple keeps the CR as part of the value; the module leaves it out and reads "ab".
        // HomeString is a key the module uses, hence an error.
        QTest::newRow("a CR inside a value, which the module drops")
            << QByteArray("\"HomeString\" = \"a\rb\";\n") << 1 << "error"
            << "reads-differently" << QStringList {"HomeString", "a\rb"}
            << QStringList {"HomeString", "ab"} << "Apple reads";
        // Read alike by both, but an address the module never opens.
        QTest::newRow("link key with a file address")
            << QByteArray("\"BuyURL\" = \"file:///etc/passwd\";\n") << 1 << "error"
            << "not-a-web-link" << none << QStringList {"BuyURL", "file:///etc/passwd"}
            << "jumpLinkAddress never opens this link; write the partner's https:// address";
        // A bare path has no scheme, so it is reported for a link key just as a file address is.
        QTest::newRow("link key with a bare path")
            << QByteArray("\"HelpOnlineURL\" = \"/Applications/Calculator.app\";\n") << 1 << "error"
            << "not-a-web-link" << none
            << QStringList {"HelpOnlineURL", "/Applications/Calculator.app"} << "not a web address";
        // The scheme is right, but three slashes leave the host empty, and a web address needs
        // both.
        QTest::newRow("link key, http without a host")
            << QByteArray("\"UpdateURL\" = \"http:///u\";\n") << 1 << "error"
            << "not-a-web-link" << none << QStringList {"UpdateURL", "http:///u"} << "with a host";
        // Extra keys are opened through LinkOther, and an address there that is not a web address
        // is a warning. The same fault in one of the module's own link keys is an error.
        QTest::newRow("extra key with a custom scheme")
            << QByteArray("\"Run\" = \"x-evil://run?cmd=1\";\n") << 1 << "warning"
            << "not-a-web-link" << none << QStringList {"Run", "x-evil://run?cmd=1"}
            << "jumpLinkAddress(LinkOther) opens nothing";
        // A value that begins with a scheme is judged as an address even in an extra key, so a
        // script is reported, while plain text with a colon in it is not.
        QTest::newRow("extra key with a script")
            << QByteArray("\"Go\" = \"javascript:alert(1)\";\n") << 1 << "warning"
            << "not-a-web-link" << none << QStringList {"Go", "javascript:alert(1)"} << "https://";
        // A browser opens the host after the "@".
        QTest::newRow("link key with a user part")
            << QByteArray("\"BuyURL\" = \"https://partner.example.com@evil.example/\";\n") << 1
            << "error"
            << "not-a-web-link" << none
            << QStringList {"BuyURL", "https://partner.example.com@evil.example/"}
            << "a web address with a user or password part (partner.example.com@), which a "
               "browser reads as a name on the host evil.example";
        // Here the part before the "@" has both a user and a password. The rule is the same as for
        // a user alone; Forum is an extra key, so the severity is a warning.
        QTest::newRow("extra key with a password part")
            << QByteArray("\"Forum\" = \"https://a:b@evil.example/\";\n") << 1 << "warning"
            << "not-a-web-link" << none << QStringList {"Forum", "https://a:b@evil.example/"}
            << "a web address with a user or password part";
    }

    // Values that are web addresses, or no address at all, get no finding: an app's own texts
    // hold colons, and an empty link is no link.
    void webAddressesAndPlainTexts()
    {
        // The values sit close to the limits of the rule: a scheme in capitals, plain http, an
        // empty link, "Note:" which looks like a scheme, and a time of day with a colon.
        QVERIFY(AgentFixture::write(resources, "en",
                                    "\"BuyURL\" = \"HTTPS://P.example/b?x=1\";\n"
                                    "\"UpdateURL\" = \"\";\n"
                                    "\"Forum\" = \"http://forum.example/\";\n"
                                    "\"NSCameraUsageDescription\" = \"Note: scans codes\";\n"
                                    "\"Time\" = \"10:30\";\n"));
        // Only the language's own findings are compared. The bundle has no seal, and the finding
        // about that is in the report's own list.
        QCOMPARE(language(inspectJson({bundle}), 0).value("findings").toArray(), QJsonArray());
    }

    void readings()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, severity);
        QFETCH(QString, code);
        QFETCH(QStringList, apple);
        QFETCH(QStringList, module);
        QFETCH(QString, says);
        // One entry both read after the line, so that only the line itself is in question.
        if (line > 0)
            file += "\"ok\" = \"1\";\n";
        QVERIFY(AgentFixture::write(resources, "en", file));
        const QJsonObject report = inspectJson({bundle});
        const QJsonArray findings = language(report, 0).value("findings").toArray();
        // Exactly one: a second finding for the same line, or one for the added "ok" entry, fails
        // the row.
        QCOMPARE(findings.size(), 1);
        const QJsonObject finding = findings.at(0).toObject();
        QCOMPARE(finding.value("code").toString(), code);
        QCOMPARE(finding.value("severity").toString(), severity);
        QCOMPARE(finding.value("line").toInt(), line);
        // toInt() gives 0 for an absent value as well, so the check above cannot tell "line": 0
        // from no line. This one can.
        QCOMPARE(finding.contains("line"), line > 0);
        QCOMPARE(finding.value("file").toString(), AgentFixture::agentFile(resources, "en"));
        // Turns a key and value object into a list of two strings, and anything else into an empty
        // list, the form of the columns' "none". An entry with an empty value still gives two
        // strings and so stays distinct.
        const auto pair = [](const QJsonValue &value) {
            return value.isObject() ? QStringList {value.toObject().value("key").toString(),
                                                   value.toObject().value("value").toString()}
                                    : QStringList();
        };
        QCOMPARE(pair(finding.value("apple")), apple);
        QCOMPARE(pair(finding.value("module")), module);
        // Only a part of the message is compared, so its wording can grow around the part that
        // matters; on failure the whole message is shown.
        QVERIFY2(finding.value("message").toString().contains(says),
                 qPrintable(finding.value("message").toString()));

        // --strict fails on errors and warnings only.
        QCOMPARE(inspect({"--strict", bundle}).status, severity == "note" ? 0 : 1);
    }

    // One folder for each kind of finding about folders: en is in order, de has no agent file, sv
    // and Base are not folders of the module's table. en-GB is not in the table either, but the
    // expected list has nothing for it.
    void bundleFindings()
    {
        QVERIFY(AgentFixture::write(resources, "en", agentFile));
        QVERIFY(QDir().mkpath(resources + "/de.lproj"));
        QVERIFY(AgentFixture::write(resources, "sv", agentFile));
        QVERIFY(AgentFixture::write(resources, "Base", QByteArray()));
        QVERIFY(QDir().mkpath(resources + "/en-GB.lproj"));
        const QJsonArray findings = inspectJson({bundle}).value("findings").toArray();
        QStringList seen;
        // The path of such a finding is the folder itself, so its last part, for example
        // "de.lproj", is enough to name it. The unsigned finding names the Resources folder.
        for (const QJsonValue &finding : findings)
            seen << QFileInfo(finding.toObject().value("file").toString()).fileName() + " "
                    + finding.toObject().value("code").toString();
        // The order is compared as well: the language folders by name first, the bundle's seal
        // last.
        QCOMPARE(seen,
                 (QStringList {"Base.lproj unknown-folder", "de.lproj no-agent-file",
                               "sv.lproj unknown-folder", "Resources unsigned"}));
        // Limited to one language, only that language's folder counts (and the bundle's seal).
        const QJsonArray limited =
            inspectJson({"--lang", "en", bundle}).value("findings").toArray();
        // The folders de, sv and Base are still on disk, but none of them belongs to en, so their
        // findings must go.
        QCOMPARE(limited.size(), 1);
        QCOMPARE(limited.at(0).toObject().value("code").toString(), QStringLiteral("unsigned"));
    }

    // EN.lproj is read as en.lproj where the volume ignores letter case, and never elsewhere;
    // the report says which holds here. A link en.lproj -> EN.lproj stands in for a
    // case-insensitive volume on any machine.
    void caseVariantFolder_data()
    {
        // False leaves the result to the volume the test runs on; true forces the case in which
        // the table's path finds the folder.
        QTest::addColumn<bool>("linked");
        QTest::newRow("as this volume has it") << false;
        QTest::newRow("the table's path finds the folder") << true;
    }

    void caseVariantFolder()
    {
        QFETCH(bool, linked);
        // The agent data is stored only under the name in capitals, so whether the tool reads it
        // shows whether en.lproj led there.
        QVERIFY(AgentFixture::write(resources, "EN", agentFile));
        if (linked) {
            // There en.lproj already names EN.lproj, and the other row sees it so.
            if (Volume::caseInsensitive(resources))
                QSKIP("this volume ignores letter case: en.lproj is EN.lproj already");
            // The link bears the name from the table and points at the folder in capitals.
            // QFile::link() takes the target first and the link's name second.
            QVERIFY(QFile::link(resources + "/EN.lproj", resources + "/en.lproj"));
        }
        // The expected answer is worked out from the volume itself, so the same row holds on a
        // macOS volume that ignores case and on a Linux one that does not.
        const bool read = linked || Volume::caseInsensitive(resources);

        // Limited to en, so that the list of findings is about this one folder and the bundle.
        const QJsonObject report = inspectJson({"--lang", "en", bundle});
        QCOMPARE(language(report, 0).value("read").toBool(), read);
        QCOMPARE(language(report, 0).value("pid").toString(), read ? QString("51") : QString());
        // Collects the codes in order and keeps the case-variant finding aside, because its
        // position in the list differs between the two cases.
        QStringList codes;
        QJsonObject finding;
        for (const QJsonValue &value : report.value("findings").toArray()) {
            codes << value.toObject().value("code").toString();
            if (codes.last() == "case-variant")
                finding = value.toObject();
        }
        // Where EN.lproj is not read, the bundle has no language folder of the table at all.
        QCOMPARE(codes,
                 (read ? QStringList {"case-variant", "unsigned"}
                       : QStringList {"no-language-folder", "case-variant", "unsigned"}));
        // The finding names the folder as it is on disk, in capitals, also when the tool reached
        // it by the other name.
        QCOMPARE(finding.value("file").toString(), resources + "/EN.lproj");
        QCOMPARE(finding.value("code").toString(), QStringLiteral("case-variant"));
        const QString message = finding.value("message").toString();
        // The beginning of the message depends on the case: either the folder was read, but only
        // by grace of this volume, or the module looked for another name. The advice at the end is
        // the same for both.
        QVERIFY2(message.startsWith(read ? "read as en.lproj only because"
                                         : "the module looks for en.lproj"),
                 qPrintable(message));
        QVERIFY(message.endsWith("rename it to en.lproj"));
    }

    // The resources of a real-looking application without agent data: what Xcode and
    // translators leave (unquoted usage-description keys, comments, UTF-16 with CR LF, escapes,
    // Base.lproj, a sv.lproj the module does not know, a folder without InfoPlist.strings).
    void writeRealLookingBundle()
    {
        QVERIFY(AgentFixture::write(
            resources, "en",
            "/*\n  InfoPlist.strings\n  Reader\n\n  Created on 03/02/2021.\n*/\n\n"
            "/* Privacy - Camera Usage Description */\n"
            "NSCameraUsageDescription = \"Reader uses the camera to scan documents.\";\n"
            "\"NSPhotoLibraryUsageDescription\" = \"Reader saves scans to your photos.\";\n"
            "CFBundleDisplayName = \"Reader\";\n"
            "\"NSHumanReadableCopyright\" = \"\xc2\xa9 2021 Example Ltd.\\nAll rights "
            "reserved.\";\n"));
        // UTF-16 with a byte-order mark and CR LF line ends, a form that both sides read. Only the
        // unquoted key on the second line is reported.
        QVERIFY(AgentFixture::write(
            resources, "de",
            Encodings::utf16("/* Bundle display name */\r\n\"CFBundleDisplayName\" = \"Leser\";\r\n"
                             "NSCameraUsageDescription = \"Leser scannt mit der Kamera.\";\r\n",
                             Encodings::LittleEndian)));
        // A quoted key with a value beyond ASCII in plain UTF-8, which is read alike by both and
        // gives no finding.
        QVERIFY(AgentFixture::write(
            resources, "zh-Hans",
            "\"CFBundleDisplayName\" = \"\xe9\x98\x85\xe8\xaf\xbb\xe5\x99\xa8\";\n"));
        QVERIFY(AgentFixture::write(
            resources, "sv", "NSCameraUsageDescription = \"Reader skannar med kameran.\";\n"));
        QVERIFY(AgentFixture::write(resources, "Base", "CFBundleDisplayName = \"Reader\";\n"));
        // fr is a language of the table but its folder stays empty, for the no-agent-file finding.
        // Base gets the storyboard folder that Xcode puts there.
        QVERIFY(QDir().mkpath(resources + "/fr.lproj"));
        QVERIFY(QDir().mkpath(resources + "/Base.lproj/LaunchScreen.storyboardc"));
    }

    // Runs the bundle twice: first as an application without partner data, which must pass the
    // gate, then with a leftover partner entry in a comment, which must not.
    void realLookingBundle()
    {
        writeRealLookingBundle();
        // Notes only: --strict passes.
        const Run clean = inspect({"--strict", "--json", bundle});
        // The bundle has eight findings in all, four in the languages and four about folders and
        // the seal. Status 0 shows that none of them is above a note.
        QCOMPARE(clean.status, 0);
        const QJsonObject report = QJsonDocument::fromJson(clean.out).object();
        QStringList codes;
        for (const QJsonValue &language : report.value("languages").toArray()) {
            for (const QJsonValue &finding : language.toObject().value("findings").toArray()) {
                QCOMPARE(finding.toObject().value("severity").toString(), QStringLiteral("note"));
                codes << finding.toObject().value("code").toString();
            }
        }
        QCOMPARE(codes,
                 (QStringList {"module-ignores", "module-ignores", "reads-differently",
                               "module-ignores"}));
        QStringList folders;
        for (const QJsonValue &finding : report.value("findings").toArray())
            folders << QFileInfo(finding.toObject().value("file").toString()).fileName() + " "
                    + finding.toObject().value("message").toString();
        // The four are Base, fr, sv and the absent seal, in this order, which the index of each
        // check below relies on.
        QCOMPARE(folders.size(), 4);
        QVERIFY(folders.at(0).startsWith("Base.lproj Base.lproj holds the development"));
        QVERIFY(folders.at(3).startsWith("Resources the bundle has no signature seal"));
        QVERIFY(folders.at(1).startsWith("fr.lproj no InfoPlist.strings here: language fr"));
        // sv.lproj is unknown to the table, and the tool offers the folder name that the module
        // does use.
        QVERIFY2(folders.at(2).endsWith("did you mean se.lproj?"), qPrintable(folders.at(2)));

        // A commented-out BuyURL is read by the module, and fails the gate.
        QVERIFY(
            AgentFixture::write(resources, "en",
                                "NSCameraUsageDescription = \"Reader uses the camera.\";\n"
                                "/* Old partner: \"BuyURL\" = \"https://old.example/buy\"; */\n"));
        const Run failing = inspect({"--strict", "--format", "gcc", bundle});
        QCOMPARE(failing.status, 1);
        QVERIFY2(failing.out.contains(
                     QFile::encodeName(AgentFixture::agentFile(resources, "en"))
                     + ":2: error: the module reads \"BuyURL\" = \"https://old.example/buy\" from "
                       "inside a comment"),
                 failing.out.constData());
    }

    // A sealed language folder removed after signing breaks the seal, as codesign verifies it,
    // unless the seal marks its agent file optional: --strict fails it, naming the file.
    void sealedFolderGone_data()
    {
        // Whether the seal lists the agent files as optional, that is, allowed to be absent.
        QTest::addColumn<bool>("optional");
        QTest::newRow("its entry not optional") << false;
        QTest::newRow("its entry optional") << true;
    }

    void sealedFolderGone()
    {
        QFETCH(bool, optional);
        // The files hold nothing but a valid HasAgent, so no other finding can touch the exit
        // status.
        QVERIFY(AgentFixture::write(resources, "en", "\"HasAgent\" = \"1\";\n"));
        QVERIFY(AgentFixture::write(resources, "de", "\"HasAgent\" = \"1\";\n"));
        // The seal is made once both files are in place, and before one of them goes.
        QVERIFY(SealFixture::sealAgentFiles(bundle + "/Contents", {"en", "de"}, optional));
        // Shows that the sealed bundle passes while complete, so a failure further down comes from
        // the removal alone.
        QCOMPARE(inspect({"--strict", bundle}).status, 0);
        QVERIFY(QDir(resources + "/de.lproj").removeRecursively());
        const Run run = inspect({"--strict", "--format", "gcc", bundle});
        // One removal, two outcomes: an entry marked optional may vanish and the gate stays open,
        // any other fails it.
        QCOMPARE(run.status, optional ? 0 : 1);
        // Compares in both directions: the line must be there for a required entry and must not be
        // there for an optional one.
        QCOMPARE(
            run.out.contains("/de.lproj/InfoPlist.strings: error: the agent file is gone since "
                             "the bundle was signed"),
            !optional);
    }

    // The gcc lines carry the findings of the JSON document, and read back into them.
    void gccLines()
    {
        // Starts from the realistic bundle and replaces en's file with one that gives two errors,
        // so that notes and errors, and findings with and without a line, all occur.
        writeRealLookingBundle();
        QVERIFY(AgentFixture::write(
            resources, "en", "/* \"BuyURL\" = \"https://old.example/\"; */\n\"pid\"\t= \"1\";\n"));
        const QJsonObject report = inspectJson({bundle});
        QStringList expected;
        // Flattens each finding to file|line|severity|message|code, the same form that the parsed
        // lines get below. A finding without a line gives 0.
        const auto collect = [&expected](const QJsonArray &findings) {
            for (const QJsonValue &value : findings) {
                const QJsonObject finding = value.toObject();
                expected << QStringList {finding.value("file").toString(),
                                         QString::number(finding.value("line").toInt()),
                                         finding.value("severity").toString(),
                                         finding.value("message").toString(),
                                         finding.value("code").toString()}
                                .join('|');
            }
        };
        // The languages' findings come first and the report's own after them, the order in which
        // the gcc format prints them.
        for (const QJsonValue &language : report.value("languages").toArray())
            collect(language.toObject().value("findings").toArray());
        collect(report.value("findings").toArray());

        const Run run = inspect({"--format", "gcc", bundle});
        QCOMPARE(run.status, 0);
        // The path is matched as short as possible and the line number is optional, so both
        // "path:2: error:" and "path: note:" fit. The message runs up to the last bracket, which
        // holds the code.
        const QRegularExpression form(
            "^(.*?)(?::(\\d+))?: (error|warning|note): (.*) \\[([a-z0-9-]+)\\]$");
        QStringList parsed;
        for (const QString &line : QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = form.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            // A line without a number leaves the second group empty; it becomes "0", as collect()
            // writes it.
            parsed << QStringList {match.captured(1),
                                   match.captured(2).isEmpty() ? "0" : match.captured(2),
                                   match.captured(3), match.captured(4), match.captured(5)}
                          .join('|');
        }
        QCOMPARE(parsed, expected);
        // Three from the languages (the commented BuyURL and the pid with a tab in en, the
        // unquoted key in de) and four about Base, fr, sv and the seal. The count keeps two empty
        // lists from passing as equal.
        QCOMPARE(parsed.size(), 7);
    }

    // Text from a bundle reaches the terminal with its control characters escaped, and the
    // table's columns line up by display width.
    void terminalText()
    {
        // The first entry holds escape sequences that would colour a terminal; the other two have
        // keys of different width for the column check.
        QVERIFY(
            AgentFixture::write(resources, "en",
                                "\"HomeString\" = \"\x1b[31mred\x1b[0m\";\n"
                                "\"\xe4\xb8\xbb\xe9\xa1\xb5\" = \"a\";\n\"Wide key\" = \"b\";\n"));
        const Run run = inspect({bundle});
        QCOMPARE(run.status, 0);
        // Checks for the raw byte anywhere in the output; the next check makes sure that the value
        // is shown escaped and not dropped.
        QVERIFY(!run.out.contains('\x1b'));
        QVERIFY(run.out.contains("\\u{1b}[31mred\\u{1b}[0m"));
        // "主页" takes four columns, like "Wide key"'s first four: both values start at one column.
        const QString out = QString::fromUtf8(run.out);
        // The keys are looked up with their quotes, as the table prints them.
        const int cjk = out.indexOf(QString::fromUtf8("\"\xe4\xb8\xbb\xe9\xa1\xb5\""));
        const int wide = out.indexOf("\"Wide key\"");
        QVERIFY(cjk > 0 && wide > 0);
        // Each line is cut from its key on, so the positions below are counted from the key's
        // opening quote.
        const QString cjkLine = out.mid(cjk, out.indexOf('\n', cjk) - cjk);
        const QString wideLine = out.mid(wide, out.indexOf('\n', wide) - wide);
        // Positions in a QString count characters, not columns. The Chinese key with its quotes is
        // 4 characters but 6 columns wide, "Wide key" is 10 of both. With two blanks between the
        // columns the values start at positions 10 and 12, hence the 2.
        QCOMPARE(cjkLine.indexOf("\"a\"") + 2, wideLine.indexOf("\"b\""));
    }

    // Keys and values reach the JSON document exactly as the module reads them: backslashes
    // (the module keeps escapes as written), control characters, and characters of two, three
    // and four UTF-8 bytes. (Quotes are in every finding's message.)
    void jsonText_data()
    {
        // The file is given as bytes, the expected key and value as text, so each row also checks
        // the decoding.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // In the file the value has two backslashes before "dir" and one before the "n", and all
        // three are expected back: nothing is taken as an escape.
        QTest::newRow("backslashes")
            << QByteArray("\"Back\\slash\" = \"C:\\\\dir\\n\";\n") << "Back\\slash"
            << "C:\\\\dir\\n";
        // Tab and 01 are in the key, and five more control characters in the value. \b and \f on
        // the expected side are the same characters as 08 and 0c in the file.
        QTest::newRow("control characters")
            << QByteArray("\"T\tab\x01\" = \"\x1f\x7f\x08\x0c\x1b|\";\n") << "T\tab\x01"
            << "\x1f\x7f\b\f\x1b|";
        // One character each of two, three and four bytes in UTF-8. The last takes two code units
        // in a QString, so it also checks that such a pair stays together.
        QTest::newRow("beyond ASCII")
            << QByteArray("\"Caf\xc3\xa9\" = \"\xe4\xb8\xbb \xf0\x9f\x98\x80\";\n")
            << QString::fromUtf8("Caf\xc3\xa9")
            << QString::fromUtf8("\xe4\xb8\xbb \xf0\x9f\x98\x80");
        // These code points are reserved as noncharacters but are valid in UTF-8, so they must
        // come through unchanged and not as replacement characters.
        QTest::newRow("noncharacters")
            << QByteArray("\"N\xef\xbf\xbf\" = \"\xef\xbf\xbe\xef\xb7\x90\";\n")
            << QString("N") + QChar(0xFFFF) << QString(QChar(0xFFFE)) + QChar(0xFDD0);
        // The comment line moves the mark away from the start of the file. There it is an ordinary
        // character and stays part of the key and the value.
        QTest::newRow("byte-order mark inside")
            << QByteArray("/* c */\n\"\xef\xbb\xbfKey\" = \"\xef\xbb\xbfv\";\n")
            << QString(QChar(0xFEFF)) + "Key" << QString(QChar(0xFEFF)) + "v";
        // A lone surrogate in a UTF-16 file has no UTF-8 form: JSON keeps it as an escape.
        QTest::newRow("lone surrogate")
            << QByteArray::fromHex("fffe22004b00220020003d00200022006100"
                                   "00d8"
                                   "22003b000a00")
            << "K" << QString("a") + QChar(0xD800);
    }

    // Looks at the raw output as well as the parsed document, which is why it calls inspect() and
    // not inspectJson().
    void jsonText()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QVERIFY(AgentFixture::write(resources, "en", file));
        const Run run = inspect({"--json", "--lang", "en", bundle});
        QCOMPARE(run.status, 0);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        const QJsonObject extras = language(document.object(), 0).value("extras").toObject();
        // Control characters are escaped, as JSON requires (Qt's parser takes them raw too).
        for (char c = 1; c < 0x20; ++c)
            QVERIFY2(c == '\n' || !run.out.contains(c), qPrintable(QString::number(c)));
        // The single key shows that nothing was split off or added; a key altered on the way would
        // fail here already.
        QCOMPARE(extras.keys(), QStringList {key});
        QCOMPARE(extras.value(key).toString(), value);
        // Without --app-version no version is added to the links, so the other links equal the
        // plain values from the file.
        QCOMPARE(language(document.object(), 0).value("otherLinks").toObject(), extras);
    }

    // Keys that differ only in a lone surrogate stay two keys: in JSON as \\u escapes, in the
    // table shown escaped.
    void loneSurrogateKeys()
    {
        // The two keys are "A" with a high and "A" with a low surrogate, each without its partner.
        // Converted to UTF-8 the usual way, both would become the same replacement character, and
        // one entry would hide the other.
        QVERIFY(AgentFixture::write(resources, "en",
                                    Encodings::utf16(QString("\"A") + QChar(0xD800)
                                                         + "\" = \"one\";\n\"A" + QChar(0xDC00)
                                                         + "\" = \"two\";\n",
                                                     Encodings::LittleEndian)));
        // The text is searched as printed, not parsed, since the point is that the escapes
        // themselves are in it.
        const Run json = inspect({"--json", bundle});
        QCOMPARE(json.status, 0);
        QVERIFY2(json.out.contains("\"A\\ud800\": \"one\"")
                     && json.out.contains("\"A\\udc00\": \"two\""),
                 json.out.constData());
        // In the table the code goes into braces, the same form that is used for control
        // characters.
        const Run table = inspect({bundle});
        QVERIFY2(table.out.contains("\"A\\u{d800}\"  \"one\"\n")
                     && table.out.contains("\"A\\u{dc00}\"  \"two\"\n"),
                 table.out.constData());
    }

    // A key set again is found however many keys come between, and when Apple's reading,
    // which sizes the lint's table of first entries, stops at the first line.
    void duplicateAfterManyKeys()
    {
        QByteArray file = "\"pid\" == \"0\";\n";
        for (int i = 0; i < 100; ++i)
            file += "\"k" + QByteArray::number(i) + "\" = \"v\";\n";
        file += "\"k7\" = \"changed\";\n";
        QVERIFY(AgentFixture::write(resources, "en", file));
        const QJsonArray findings = language(inspectJson({bundle}), 0).value("findings").toArray();
        // The rejected first line and the repeated key, in the order of their lines. The other
        // keys must not be taken for repeats.
        QCOMPARE(findings.size(), 2);
        QCOMPARE(findings.at(0).toObject().value("code").toString(),
                 QStringLiteral("apple-rejects"));
        const QJsonObject duplicate = findings.at(1).toObject();
        QCOMPARE(duplicate.value("code").toString(), QStringLiteral("duplicate-key"));
        QCOMPARE(duplicate.value("line").toInt(), 102);
        QVERIFY2(duplicate.value("message").toString().contains("first on line 9"),
                 qPrintable(duplicate.value("message").toString()));
    }

    // A PATH with no language folder of the table (a typo in CI) fails the gate.
    void noLanguageFolder()
    {
        // The folder exists and has something in it, so this is not the case of a PATH that cannot
        // be opened, which would be status 2. It simply holds no folder of the table.
        QVERIFY(QDir().mkpath(bundle + "/Contents/MacOS/Stuff"));
        const Run run = inspect({"--strict", "--format", "gcc", bundle + "/Contents/MacOS"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains(": error: no language folder of the module's table"),
                 run.out.constData());
    }

    // A report that cannot be written is exit status 2, not a silent success. The file size
    // limit (ulimit -f 0, with SIGXFSZ ignored) makes every write to the report fail, on
    // Linux and macOS alike.
    void writeFailure()
    {
        QVERIFY(AgentFixture::write(resources, "en", agentFile));
        QProcess process;
        // The output goes to a real file because the size limit applies to files and not to pipes.
        // The error text still arrives through a pipe and can be read.
        process.setStandardOutputFile(dir->filePath(QStringLiteral("report.txt")));
        // After -c and the script, sh takes the next arguments as $0 and $1, here the tool and the
        // bundle, so neither path needs quoting in the script. The ignored signal stays ignored
        // across exec, so a write returns an error instead of ending the process, and the exit
        // code is the tool's own.
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$1\""),
                       QStringLiteral(EVYR_INSPECT_TOOL), bundle});
        QVERIFY(process.waitForFinished(60000));
        // Makes sure that the tool ended by itself; after an end by a signal the exit code would
        // mean nothing.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains("cannot write the report"));
        // Confirms that the limit was in force: not one byte of the report reached the file.
        QCOMPARE(QFileInfo(dir->filePath(QStringLiteral("report.txt"))).size(), 0);
    }

    // Where Apple stops reading, or a comment runs to the end: what the module reads after it
    // is no agent data for Apple.
    void appleStops_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("findings"); // line:severity:code
        QTest::newRow("a stray semicolon")
            << QByteArray("\"a\" = \"1\";;\n\"HasAgent\" = \"1\";\n\"x\" = \"2\";\n")
            << QStringList {"1:error:apple-stops", "2:error:after-apple-stops",
                            "3:warning:after-apple-stops"};
        QTest::newRow("a comment never closed")
            << QByteArray("\"a\" = \"1\";\n/* note\n\"pid\" = \"2\";\n")
            << QStringList {"2:warning:open-comment", "3:error:commented-entry"};
        QTest::newRow("a value that is an array")
            << QByteArray("\"pid\" = (\"1\", \"2\");\n\"a\" = \"1\";\n")
            << QStringList {"1:error:module-ignores"};
    }

    void appleStops()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, findings);
        QVERIFY(AgentFixture::write(resources, "en", file));
        // The findings are compared as a list, so an extra one or another order fails as well.
        QStringList seen;
        for (const QJsonValue &finding :
             language(inspectJson({bundle}), 0).value("findings").toArray()) {
            const QJsonObject object = finding.toObject();
            seen << QString::number(object.value("line").toInt()) + ':'
                    + object.value("severity").toString() + ':' + object.value("code").toString();
        }
        QCOMPARE(seen, findings);
    }

    // A binary list of shared references (each object referring twice to the next: 2^24
    // values from 148 bytes) or a damaged one, as an agent file or as the seal: a finding at
    // once, never libplist's expansion of it.
    void unreadPropertyLists_data()
    {
        // True puts the bytes in the place of the bundle's seal, false makes them en's agent file.
        QTest::addColumn<bool>("seal");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("finding");
        // 24 levels of doubling come to about 16.8 million values, well over the limit of 1000000,
        // although the file itself is tiny.
        QTest::newRow("an agent file of shared references")
            << false << DeepPlist::shared(24)
            << ": error: a compiled binary property list whose "
               "objects, each counted where it is referred to, "
               "come to more than 1000000 values";
        QTest::newRow("a seal of shared references")
            << true << DeepPlist::shared(24)
            << "CodeResources: error: the signature seal is a property list whose objects, each "
               "counted where it is referred to, come to more than 1000000 values";
        QByteArray shortTop = DeepPlist::shared(2);
        // The last 32 bytes of a binary property list are its trailer, in which the number of the
        // top object ends nine bytes before the end of the file. The list has 5 objects, so 9
        // points past them.
        shortTop[shortTop.size() - 9] = 9;
        QTest::newRow("an agent file naming a top object past its objects")
            << false << shortTop
            << ": error: a damaged compiled binary property list (its trailer names top object 9 "
               "of 5)";
        QTest::newRow("a damaged seal")
            << true << shortTop
            << "CodeResources: error: the signature seal is a property list that is damaged: its "
               "trailer names top object 9 of 5";
    }

    void unreadPropertyLists()
    {
        QFETCH(bool, seal);
        QFETCH(QByteArray, file);
        QFETCH(QString, finding);
        // When the seal is tested, en gets the faultless agent file, so the error can come from
        // the seal only.
        QVERIFY(AgentFixture::write(resources, "en", seal ? agentFile : file));
        if (seal) {
            QVERIFY(QDir().mkpath(bundle + "/Contents/_CodeSignature"));
            QFile out(bundle + "/Contents/_CodeSignature/CodeResources");
            // A short write fails the test here. The file is closed at the end of this block, so
            // the bytes are on disk before the tool starts.
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        }
        const Run run = inspect({"--strict", "--format", "gcc", bundle});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains(finding.toUtf8()), run.out);
    }

    // The same pair of files with and without --strict: the option changes the exit status only
    // where there is something to report.
    void strict_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<int>("status");
        QTest::newRow("clean") << agentFile << false << 0;
        QTest::newRow("clean, strict") << agentFile << true << 0;
        // The tab makes the line with pid an error; the second line is in order. Without --strict
        // the status is still 0, as the report was written.
        QTest::newRow("finding") << QByteArray("\"pid\"\t= \"1\";\n\"a\" = \"b\";\n") << false << 0;
        QTest::newRow("finding, strict")
            << QByteArray("\"pid\"\t= \"1\";\n\"a\" = \"b\";\n") << true << 1;
    }

    void strict()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, strict);
        QFETCH(int, status);
        QVERIFY(AgentFixture::write(resources, "en", file));
        // The exit status must not depend on the output format, so each row runs once as the table
        // and once as JSON.
        for (const QStringList &format : {QStringList(), QStringList {"--json"}}) {
            const Run run = inspect(
                format + (strict ? QStringList {"--strict", bundle} : QStringList {bundle}));
            QCOMPARE(run.status, status);
            // Findings belong to the report. The error stream stays empty even when --strict turns
            // them into status 1.
            QCOMPARE(run.err, QByteArray());
        }
    }

    void failures_data()
    {
        // An "@" in an argument stands for the test's temporary folder, whose path is not known
        // here; failures() fills it in.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no PATH") << QStringList() << "no PATH";
        QTest::newRow("two PATHs") << QStringList {"a", "b"} << "exactly one PATH";
        QTest::newRow("unknown option") << QStringList {"--nope", "x"} << "nope";
        QTest::newRow("option without value") << QStringList {"x", "--config"} << "config";
        QTest::newRow("missing PATH")
            << QStringList {"@/missing.app"} << "missing.app: no such file";
        QTest::newRow("PATH is a file")
            << QStringList {"@/file.txt"} << "file.txt: not a readable folder";
        // Empty.app has a Contents folder but no Resources in it. It is created by failures().
        QTest::newRow("bundle without Resources")
            << QStringList {"@/Empty.app"} << "no Resources folder";
        QTest::newRow("missing configuration")
            << QStringList {"--config", "@/none.json", "@/Partner.app"} << "none.json";
        QTest::newRow("invalid JSON")
            << QStringList {"--config", "@/bad.json", "@/Partner.app"} << "bad.json: invalid JSON";
        QTest::newRow("JSON not an object")
            << QStringList {"--config", "@/array.json", "@/Partner.app"} << "not a JSON object";
        // The message lists the valid codes in the order of the module's table, and the row checks
        // how that list begins.
        QTest::newRow("language code not in the table")
            << QStringList {"--lang", "xx", "@/Partner.app"}
            << "unknown language code 'xx'; the codes are cn, tw, en,";
        // Codes are compared by letter case: "en" is in the table, "EN" is refused.
        QTest::newRow("language code in other letter case")
            << QStringList {"--lang", "EN", "@/Partner.app"} << "unknown language code 'EN'";
        // An empty code is refused like any unknown one and does not count as leaving the option
        // out.
        QTest::newRow("empty language code")
            << QStringList {"--lang", "", "@/Partner.app"} << "unknown language code ''";
        QTest::newRow("unknown format")
            << QStringList {"--format", "xml", "@/Partner.app"} << "unknown --format 'xml'";
        // What the command line gives reaches the terminal with its control characters escaped.
        QTest::newRow("control characters in PATH")
            << QStringList {"@/no\x1b[31m\nthere.app"} << "no\\u{1b}[31m\\nthere.app: no such file";
        QTest::newRow("control character in a language code")
            << QStringList {"--lang", "e\x1bn", "@/Partner.app"}
            << "unknown language code 'e\\u{1b}n'";
    }

    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // The files for all rows are made each time, whichever row runs. Partner.app comes from
        // init(), while missing.app and none.json are left out on purpose.
        QVERIFY(!writeFile("file.txt", "x").isEmpty());
        QVERIFY(!writeFile("bad.json", "{\"ShortVersion\": ").isEmpty());
        QVERIFY(!writeFile("array.json", "[1, 2]").isEmpty());
        QVERIFY(QDir().mkpath(dir->filePath("Empty.app/Contents")));
        // Done at run time, since each run has a temporary folder of its own.
        for (QString &argument : arguments)
            argument.replace("@", dir->path());
        const Run run = inspect(arguments);
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QByteArray());
        // An error is one line that begins with the tool's name. The row with a line break in its
        // PATH would give two lines if the break were not escaped.
        QVERIFY2(run.err.startsWith("evyr-inspect: ") && run.err.endsWith('\n')
                     && run.err.count('\n') == 1,
                 run.err.constData());
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    }

    void pathForms_data()
    {
        // The same bundle named at each level from the application down to Resources, with and
        // without a slash at the end.
        QTest::addColumn<QString>("path");
        QTest::newRow("bundle") << "Partner.app";
        QTest::newRow("Contents") << "Partner.app/Contents";
        QTest::newRow("Resources") << "Partner.app/Contents/Resources";
        QTest::newRow("Resources, trailing slash") << "Partner.app/Contents/Resources/";
    }

    void pathForms()
    {
        QFETCH(QString, path);
        // The folder is ko.lproj but the module's code for it is kr, so the check below also shows
        // that the report uses codes and not folder names.
        QVERIFY(AgentFixture::write(resources, "ko", agentFile));
        const QJsonObject report = inspectJson({dir->filePath(path)});
        // Each form must lead to the same folder, written the same way and without the slash at
        // the end.
        QCOMPARE(report.value("resources").toString(), QDir(resources).absolutePath());
        QCOMPARE(report.value("languagesPresent").toArray(), QJsonArray {"kr"});
    }

    void languages()
    {
        QVERIFY(AgentFixture::write(resources, "en", agentFile));
        QVERIFY(AgentFixture::write(resources, "zh-Hans", "\"pid\" = \"7\";\n"));
        // A repeated code is shown once.
        const QJsonObject report =
            inspectJson({"--lang", "cn", "--lang", "de", "--lang", "cn", bundle});
        // --lang does not narrow this list: en is present although it was not asked for, and de
        // was asked for but is not there.
        QCOMPARE(report.value("languagesPresent").toArray(), (QJsonArray {"cn", "en"}));
        const QJsonArray languages = report.value("languages").toArray();
        // Three codes were given, cn twice, which leaves cn and de.
        QCOMPARE(languages.size(), 2);
        QCOMPARE(language(report, 0).value("pid").toString(), QStringLiteral("7"));
        QCOMPARE(language(report, 1).value("code").toString(), QStringLiteral("de"));
        // A language that was asked for still gets its place in the report when it has no folder,
        // marked as not read.
        QVERIFY(!language(report, 1).value("read").toBool());
    }

    void help_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("--help") << "--help";
        QTest::newRow("--help-all") << "--help-all";
    }

    void help()
    {
        QFETCH(QString, option);
        const Run run = inspect({option});
        QCOMPARE(run.status, 0);
        // Checks the options and the headings, and for the exit status the full wording, so a
        // change to that text has to be made here as well.
        for (const char *text :
             {"--app-version <TEXT>", "--config <FILE>", "--lang <CODE>", "--format <FORMAT>",
              "--json", "--strict", "--help", "PATH",
              // What the status is with findings and without --strict, as the tool does it;
              // the manual page's sections are made of these paragraphs.
              "\nExit status:\n  0   the report was written; without --strict, whatever it found\n"
              "  1   --strict: the report holds an error or a warning\n",
              "\nExamples:\n  These run as printed", "\n  evyr-inspect Sample.app\n", "\nFiles:\n",
              "\nSee also:\n"})
            QVERIFY2(run.out.contains(text), text);
    }

    // --version names the tool and its version, as tools do; the app's version is
    // --app-version.
    void version()
    {
        // The whole output is compared, so the line must hold nothing but the name and the
        // version.
        const Run run = inspect({"--version"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, QByteArray("evyr-inspect " EVYR_VERSION "\n"));
        // The old spelling of --app-version is refused, not taken for --version.
        const Run old = inspect({"--version", "2.5.1", bundle});
        // With a value and a PATH after it, --version is refused with a hint at the right option,
        // so a script that uses it this way fails visibly.
        QCOMPARE(old.status, 2);
        QVERIFY2(old.err.contains("give the app's version as --app-version TEXT"), old.err);
    }

    // A path in a line of the compilers' form cannot forge a location: a colon that a digit
    // follows is escaped, and so is a line break.
    void gccLocations_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("shown"); // the path as the line starts with it
        QTest::addColumn<QString>("forged"); // in no line
        // The colon before 99 is escaped because a digit follows it. The one after "error" is
        // followed by a blank and stays.
        QTest::newRow("a location in a folder name")
            << "a:99: error: X [x] b.lproj"
            << "a\\u{3a}99: error: X [x] b.lproj: warning: "
            << ":99:";
        // A line break in a folder name would start a line of its own in the output and look like
        // a finding for another file. It is shown as a backslash and n, and the colon before the 1
        // is escaped too.
        QTest::newRow("a line break and a location")
            << "x\nhosts:1: error: forged [x].lproj"
            << "x\\nhosts\\u{3a}1: error: forged [x].lproj: warning: "
            << "\nhosts:1:";
    }

    void gccLocations()
    {
        QFETCH(QString, folder);
        QFETCH(QString, shown);
        QFETCH(QString, forged);
        QVERIFY(AgentFixture::write(resources, "en", agentFile));
        // The folder name is no language of the table, so the tool has to name the folder in a
        // warning, which puts the name at the start of a line.
        QVERIFY(QDir().mkpath(resources + "/" + folder));
        writeFile("Partner.app/Contents/Resources/" + folder + "/InfoPlist.strings",
                  "\"pid\" = \"1\";\n");
        const Run run = inspect({"--format", "gcc", bundle});
        QCOMPARE(run.status, 0);
        // The line break put in front lets the first line of the output match as well, so the path
        // is always checked at the start of a line.
        QVERIFY2(("\n" + run.out).contains("\n" + (resources + "/" + shown).toUtf8()), run.out);
        QVERIFY2(!run.out.contains(forged.toUtf8()), run.out);
    }

    // A link address in the host configuration that is no web address makes every redirect
    // link one: an error of its own.
    void configurationLinkAddress_data()
    {
        // The address goes into the configuration as it stands, and the status is that of a
        // --strict run.
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("status");
        QTest::newRow("a web address") << "https://r.example" << 0;
        QTest::newRow("a script") << "javascript:alert(1)//" << 1;
        QTest::newRow("a file") << "file:///tmp/x" << 1;
        QTest::newRow("a user part") << "https://r.example@evil.example" << 1;
        // The scheme ends in "https" but is a different one, so it has to be compared as a whole.
        QTest::newRow("another scheme (found by fuzzing)") << "ghttps://go.example.com" << 1;
    }

    void configurationLinkAddress()
    {
        QFETCH(QString, address);
        QFETCH(int, status);
        // The bundle gets one harmless entry, so that only the configuration can decide the exit
        // status.
        QVERIFY(AgentFixture::write(resources, "en", "\"x\" = \"1\";\n"));
        const QString config =
            writeFile("link.json", "{\"VYR_Link_Address\": \"" + address.toUtf8() + "\"}");
        const Run run = inspect({"--strict", "--format", "gcc", "--config", config, bundle});
        QCOMPARE(run.status, status);
        // The finding names the configuration file, without a line, and repeats the address as
        // given.
        const QByteArray finding = config.toUtf8() + ": error: \"VYR_Link_Address\" is \""
            + address.toUtf8()
            + "\", not a web address (http or https, with a host and no user or password part): "
              "every redirect link the data center composes starts with it";
        // Works in both directions: the message must appear for a bad address and must stay away
        // for a good one.
        QVERIFY2(run.out.contains(finding) == (status == 1), run.out);
    }

    // Wrongly typed configuration values: passed on as the data center reads them, with a
    // finding each; the tool still answers.
    void configurationKinds()
    {
        QVERIFY(AgentFixture::write(resources, "en", "\"x\" = \"1\";\n"));
        // Three values of the wrong type: a boolean for the version, a string for the table of
        // pids, and a number for a custom parameter. The address is in order, so that links can
        // still be composed and checked.
        const QString config =
            writeFile("kinds.json",
                      "{\"VYR_Link_Address\": \"https://r.example\", \"ShortVersion\": true,"
                      " \"Language2Pid_ConversionTable\": \"101\","
                      " \"Custom_Link_Parameters\": {\"news\": 1}}");
        // Status 1 is expected here, so the document is parsed below instead of going through
        // inspectJson(), which would warn about it.
        const Run run = inspect({"--json", "--strict", "--config", config, bundle});
        QCOMPARE(run.status, 1);
        const QJsonObject report = QJsonDocument::fromJson(run.out).object();
        QStringList messages;
        for (const QJsonValue &finding : report.value("findings").toArray()) {
            if (finding.toObject().value("code").toString() == QLatin1String("unsigned"))
                continue; // the test bundle has no seal
            QCOMPARE(finding.toObject().value("code").toString(), QStringLiteral("config-kind"));
            QCOMPARE(finding.toObject().value("file").toString(), config);
            messages << finding.toObject().value("message").toString();
        }
        // Each message names the value's type, what the data center makes of it and what to write
        // instead. Their order is compared as well.
        QCOMPARE(messages,
                 (QStringList {"\"ShortVersion\" is a boolean, not a string or a number: the data "
                               "center reads \"true\" for it; write a string or a number",
                               "\"Language2Pid_ConversionTable\" is a string, not an object: the "
                               "data center reads an empty value for it; write an object",
                               "\"Custom_Link_Parameters\" entry \"news\" is a number, not a "
                               "string: the data center reads \"1\" for it; write a string"}));
        const QJsonObject center = language(report, 0).value("dataCenter").toObject();
        // Shows that the messages tell the truth about the links: the table that is a string gives
        // an empty pid, and the boolean becomes v=true.
        QCOMPARE(center.value("links").toObject().value("LinkBuy").toString(),
                 QStringLiteral("https://r.example/go?pid=&a=db&v=true"));
        // The number 1 for "news" is used as the text "1", so the link carries a=1.
        QCOMPARE(center.value("otherLinks").toObject().value("news").toString(),
                 QStringLiteral("https://r.example/go?pid=&a=1&v=true"));
    }
};

// The tests need an event loop for QProcess but no windows, so the main function without a GUI is
// enough and they run without a display. The .moc file is included because a class with Q_OBJECT
// is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestInspect)
#include "tst_evyrinspect.moc"
