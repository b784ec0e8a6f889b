// evyr-inspect run as a process on bundles written for each test.
#include "agentfixture.h"
#include "moduletest.h"
#include "volume.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

const QByteArray agentFile = "\"HasAgent\" = \"1\";\n"
                             "\"ChannelString\" = \"Partner\";\n"
                             "\"pid\" = \"51\";\n"
                             "\"BuyURL\" = \"https://p.example/buy\";\n"
                             "\"Forum\" = \"https://p.example/forum\";\n";

const QByteArray configuration =
    "{\"VYR_Link_Address\": \"https://r.example\", \"ShortVersion\": 2.5,"
    " \"AboutUrlDisplayString\": {\"en\": \"https://about.example/en\"},"
    " \"Language2Pid_ConversionTable\": {\"en\": 101, \"fr\": \"102\"},"
    " \"Custom_Link_Parameters\": {\"news\": \"nw\"}}";

} // namespace

class TestInspect : public ModuleTest
{
    Q_OBJECT

private:
    QString bundle;

    Run inspect(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral(EVYR_INSPECT_TOOL), arguments);
        Run run;
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return run;
        run.status = process.exitCode();
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

    QJsonObject inspectJson(const QStringList &arguments)
    {
        const Run run = inspect(QStringList {QStringLiteral("--json")} + arguments);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
        if (run.status != 0 || error.error != QJsonParseError::NoError || !run.err.isEmpty())
            qWarning("evyr-inspect: status %d, %s", run.status, run.err.constData());
        return document.object();
    }

    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    static QJsonObject language(const QJsonObject &report, int index)
    {
        return report.value("languages").toArray().at(index).toObject();
    }

private Q_SLOTS:
    void init()
    {
        ModuleTest::init();
        bundle = dir->filePath("Partner.app");
        resources = bundle + "/Contents/Resources";
        QVERIFY(QDir().mkpath(resources));
    }

    void tableWithAgent()
    {
        QVERIFY(AgentFixture::write(resources, "en", agentFile));
        QVERIFY(AgentFixture::write(resources, "fr", "\"CFBundleName\" = \"Partenaire\";\n"));
        const Run run = inspect({"--version", "1.0", bundle});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QByteArray());
        const QString out = QString::fromUtf8(run.out);
        for (const char *pattern :
             {"Languages present: +en, fr\n", "\nen  \\(.*/en.lproj/InfoPlist.strings\\)\n",
              "\n  agent file read +yes\n  agent +yes\n  channel +Partner\n",
              "\n  product id +51\n", "\n  LinkBuy +https://p.example/buy&v=1.0\n",
              "\n  LinkUpdated +-\n", "\n  LinkOther Forum +https://p.example/forum&v=1.0\n",
              "\n    \"Forum\" +\"https://p.example/forum\"\n", "\nfr  \\(", "\n  agent +no\n"}) {
            QVERIFY2(QRegularExpression(QLatin1String(pattern)).match(out).hasMatch(),
                     qPrintable(QLatin1String(pattern) + QLatin1String("\nnot in:\n") + out));
        }
    }

    void json_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("agent");
        QTest::addColumn<QString>("dealerBuy");
        QTest::addColumn<QString>("centerBuy");
        QTest::addColumn<QString>("centerPid");
        QTest::newRow("agent") << agentFile << true << "https://p.example/buy&v=9"
                               << "https://p.example/buy"
                               << "51";
        QTest::newRow("no agent") << QByteArray("\"BuyURL\" = \"https://p.example/buy\";\n")
                                  << false << "https://p.example/buy&v=9"
                                  << "https://r.example/go?pid=101&a=db&v=2.5"
                                  << "101";
    }

    void json()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, agent);
        QFETCH(QString, dealerBuy);
        QFETCH(QString, centerBuy);
        QFETCH(QString, centerPid);
        QVERIFY(AgentFixture::write(resources, "en", file));
        const QString config = writeFile("config.json", configuration);
        const QJsonObject report = inspectJson({"--version", "9", "--config", config, bundle});
        QCOMPARE(report.value("resources").toString(), QDir(resources).absolutePath());
        QCOMPARE(report.value("languagesPresent").toArray(), QJsonArray {"en"});
        const QJsonObject en = language(report, 0);
        QCOMPARE(en.value("code").toString(), QStringLiteral("en"));
        QCOMPARE(en.value("folder").toString(), QStringLiteral("en.lproj"));
        QVERIFY(en.value("read").toBool());
        QCOMPARE(en.value("hasAgent").toBool(), agent);
        const QJsonObject links = en.value("links").toObject();
        QCOMPARE(links.size(), 14);
        QCOMPARE(links.value("LinkBuy").toString(), dealerBuy);
        QCOMPARE(links.value("LinkInstalled").toString(), QString());
        const QJsonObject center = en.value("dataCenter").toObject();
        QCOMPARE(center.value("agentApplies").toBool(), agent);
        QCOMPARE(center.value("links").toObject().value("LinkBuy").toString(), centerBuy);
        QCOMPARE(center.value("pid").toString(), centerPid);
        QCOMPARE(center.value("otherLinks").toObject().value("news").toString(),
                 agent ? QString() : QStringLiteral("https://r.example/go?pid=101&a=nw&v=2.5"));
        QCOMPARE(center.value("homeAddressForAboutShow").toString(),
                 QStringLiteral("https://about.example/en"));
    }

    // The table and the JSON document carry the same answers.
    void tableMatchesJson()
    {
        const QString sample = QStringLiteral(EVYR_SAMPLE_BUNDLE);
        const QString config = QStringLiteral(EVYR_SAMPLE_CONFIG);
        const QStringList arguments {"--version", "2.5.1", "--config", config, sample};
        const QJsonObject report = inspectJson(arguments);
        const Run table = inspect(arguments);
        QCOMPARE(table.status, 0);
        const QStringList lines = QString::fromUtf8(table.out).split('\n');
        const QJsonArray languages = report.value("languages").toArray();
        QVERIFY(languages.size() >= 3);
        int checked = 0;
        for (const QJsonValue &value : languages) {
            const QJsonObject language = value.toObject();
            const int heading = lines.indexOf(QRegularExpression(
                QRegularExpression::escape(language.value("code").toString()) + "  \\(.*"));
            QVERIFY(heading >= 0);
            const QJsonObject dealer = language.value("links").toObject();
            const QJsonObject center =
                language.value("dataCenter").toObject().value("links").toObject();
            for (const QString &kind : dealer.keys()) {
                const QString dealerText = dealer.value(kind).toString();
                const QString centerText = center.value(kind).toString();
                const QString row = "  " + kind + " +"
                    + QRegularExpression::escape(dealerText.isEmpty() ? "-" : dealerText) + " +"
                    + QRegularExpression::escape(centerText.isEmpty() ? "-" : centerText);
                const int at = lines.indexOf(QRegularExpression(row), heading);
                QVERIFY2(at > heading, qPrintable(row));
                ++checked;
            }
        }
        QCOMPARE(checked, 14 * languages.size());
        QCOMPARE(report.value("findings").toArray().size() > 0, true);
    }

    void lint_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("code");

        QTest::newRow("tab around =")
            << QByteArray("\"pid\"\t=\t\"1\";\n") << 1 << "blank-around-equals";
        QTest::newRow("other separator")
            << QByteArray("\"x\" = \"1\";\n\"pid\" == \"1\";\n") << 2 << "bad-separator";
        QTest::newRow("blank before ;")
            << QByteArray("\"x\" = \"1\";\n\"pid\" = \"1\" ;\n") << 2 << "no-semicolon";
        QTest::newRow("two entries on a line")
            << QByteArray("\"A\" = \"1\"; \"B\" = \"2\";\n") << 1 << "several-entries";
        QTest::newRow("escaped quote")
            << QByteArray("\"A\" = \"say \\\"hi\\\"\";\n") << 1 << "quote-inside";
        QTest::newRow("unquoted key") << QByteArray("pid = \"123\";\n") << 1 << "unquoted-key";
        QTest::newRow("missing quote") << QByteArray("\"pid = \"123\";\n") << 1 << "missing-quote";
        QTest::newRow("entry broken over two lines")
            << QByteArray("\"BuyURL\" = \"https://p.example/\nbuy\";\n") << 1 << "broken-line";
        QTest::newRow("reserved key in other case")
            << QByteArray("\"buyURL\" = \"b\";\n") << 1 << "key-case";
        QTest::newRow("HasAgent not 1")
            << QByteArray("\"HasAgent\" = \"true\";\n") << 1 << "has-agent-value";
        QTest::newRow("key set twice")
            << QByteArray("\"pid\" = \"1\";\n\n\"pid\" = \"2\";\n") << 3 << "duplicate-key";
        QTest::newRow("binary property list")
            << QByteArray("bplist00\xd1\x01\x02\x53pid\x51\x31\x08\x0b", 17) << 0 << "binary-plist";
        QTest::newRow("no entry at all")
            << QByteArray("/* nothing */\nx = y;\n") << 0 << "no-entries";
    }

    void lint()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, code);
        // One good entry after the finding, so that the file as a whole yields something.
        if (code != "binary-plist" && code != "no-entries")
            file += "\"ok\" = \"1\";\n";
        QVERIFY(AgentFixture::write(resources, "en", file));
        const QJsonObject report = inspectJson({bundle});
        const QJsonArray findings = language(report, 0).value("findings").toArray();
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings.at(0).toObject().value("code").toString(), code);
        QCOMPARE(findings.at(0).toObject().value("line").toInt(), line);
        QVERIFY(!findings.at(0).toObject().value("message").toString().isEmpty());

        const Run table = inspect({bundle});
        QVERIFY(table.out.contains("[" + code.toUtf8() + "]"));
    }

    void bundleFindings()
    {
        QVERIFY(AgentFixture::write(resources, "en", agentFile));
        QVERIFY(QDir().mkpath(resources + "/de.lproj"));
        QVERIFY(AgentFixture::write(resources, "sv", agentFile));
        QVERIFY(AgentFixture::write(resources, "Base", QByteArray()));
        QVERIFY(QDir().mkpath(resources + "/en-GB.lproj"));
        const QJsonArray findings = inspectJson({bundle}).value("findings").toArray();
        QStringList seen;
        for (const QJsonValue &finding : findings)
            seen << finding.toObject().value("folder").toString() + " "
                    + finding.toObject().value("code").toString();
        QCOMPARE(seen,
                 (QStringList {"Base.lproj unknown-folder", "de.lproj no-agent-file",
                               "sv.lproj unknown-folder"}));
        // Limited to one language, only that language's folder counts.
        QCOMPARE(inspectJson({"--lang", "en", bundle}).value("findings").toArray(), QJsonArray());
    }

    // EN.lproj is read as en.lproj where the volume ignores letter case, and never elsewhere;
    // the report says which holds here. A link en.lproj -> EN.lproj stands in for a
    // case-insensitive volume on any machine.
    void caseVariantFolder_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("as this volume has it") << false;
        QTest::newRow("the table's path finds the folder") << true;
    }

    void caseVariantFolder()
    {
        QFETCH(bool, linked);
        QVERIFY(AgentFixture::write(resources, "EN", agentFile));
        if (linked)
            QVERIFY(QFile::link(resources + "/EN.lproj", resources + "/en.lproj"));
        const bool read = linked || Volume::caseInsensitive(resources);

        const QJsonObject report = inspectJson({"--lang", "en", bundle});
        QCOMPARE(language(report, 0).value("read").toBool(), read);
        QCOMPARE(language(report, 0).value("pid").toString(), read ? QString("51") : QString());
        const QJsonArray findings = report.value("findings").toArray();
        QCOMPARE(findings.size(), 1);
        const QJsonObject finding = findings.at(0).toObject();
        QCOMPARE(finding.value("folder").toString(), QStringLiteral("EN.lproj"));
        QCOMPARE(finding.value("code").toString(), QStringLiteral("case-variant"));
        const QString message = finding.value("message").toString();
        QVERIFY2(message.startsWith(read ? "read as en.lproj only because"
                                         : "the module looks for en.lproj"),
                 qPrintable(message));
        QVERIFY(message.endsWith("rename it to en.lproj"));
    }

    void strict_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<int>("status");
        QTest::newRow("clean") << agentFile << false << 0;
        QTest::newRow("clean, strict") << agentFile << true << 0;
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
        for (const QStringList &format : {QStringList(), QStringList {"--json"}}) {
            const Run run = inspect(
                format + (strict ? QStringList {"--strict", bundle} : QStringList {bundle}));
            QCOMPARE(run.status, status);
            QCOMPARE(run.err, QByteArray());
        }
    }

    void failures_data()
    {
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
        QTest::newRow("bundle without Resources")
            << QStringList {"@/Empty.app"} << "no Resources folder";
        QTest::newRow("missing configuration")
            << QStringList {"--config", "@/none.json", "@/Partner.app"} << "none.json";
        QTest::newRow("invalid JSON")
            << QStringList {"--config", "@/bad.json", "@/Partner.app"} << "bad.json: invalid JSON";
        QTest::newRow("JSON not an object")
            << QStringList {"--config", "@/array.json", "@/Partner.app"} << "must be a JSON object";
        QTest::newRow("table of the wrong kind")
            << QStringList {"--config", "@/kind.json", "@/Partner.app"}
            << "\"Language2Pid_ConversionTable\" must be a JSON object";
        QTest::newRow("value of the wrong kind")
            << QStringList {"--config", "@/value.json", "@/Partner.app"}
            << "\"Custom_Link_Parameters\" entry \"news\" must be a string";
    }

    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QVERIFY(!writeFile("file.txt", "x").isEmpty());
        QVERIFY(!writeFile("bad.json", "{\"ShortVersion\": ").isEmpty());
        QVERIFY(!writeFile("array.json", "[1, 2]").isEmpty());
        QVERIFY(!writeFile("kind.json", "{\"Language2Pid_ConversionTable\": \"101\"}").isEmpty());
        QVERIFY(!writeFile("value.json", "{\"Custom_Link_Parameters\": {\"news\": 1}}").isEmpty());
        QVERIFY(QDir().mkpath(dir->filePath("Empty.app/Contents")));
        for (QString &argument : arguments)
            argument.replace("@", dir->path());
        const Run run = inspect(arguments);
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.startsWith("evyr-inspect: ") && run.err.endsWith('\n')
                     && run.err.count('\n') == 1,
                 run.err.constData());
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    }

    void pathForms_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("bundle") << "Partner.app";
        QTest::newRow("Contents") << "Partner.app/Contents";
        QTest::newRow("Resources") << "Partner.app/Contents/Resources";
        QTest::newRow("Resources, trailing slash") << "Partner.app/Contents/Resources/";
    }

    void pathForms()
    {
        QFETCH(QString, path);
        QVERIFY(AgentFixture::write(resources, "ko", agentFile));
        const QJsonObject report = inspectJson({dir->filePath(path)});
        QCOMPARE(report.value("resources").toString(), QDir(resources).absolutePath());
        QCOMPARE(report.value("languagesPresent").toArray(), QJsonArray {"kr"});
    }

    void languages()
    {
        QVERIFY(AgentFixture::write(resources, "en", agentFile));
        QVERIFY(AgentFixture::write(resources, "zh-Hans", "\"pid\" = \"7\";\n"));
        const QJsonObject report =
            inspectJson({"--lang", "cn", "--lang", "de", "--lang", "xx", bundle});
        QCOMPARE(report.value("languagesPresent").toArray(), (QJsonArray {"cn", "en"}));
        const QJsonArray languages = report.value("languages").toArray();
        QCOMPARE(languages.size(), 3);
        QCOMPARE(language(report, 0).value("pid").toString(), QStringLiteral("7"));
        QVERIFY(!language(report, 1).value("read").toBool());
        // A code outside the language table reads the English file, as the module does.
        QCOMPARE(language(report, 2).value("folder").toString(), QStringLiteral("en.lproj"));
        QVERIFY(language(report, 2).value("hasAgent").toBool());
    }

    void help()
    {
        const Run run = inspect({"--help"});
        QCOMPARE(run.status, 0);
        for (const char *option : {"--version <TEXT>", "--config <FILE>", "--lang <CODE>", "--json",
                                   "--strict", "--help", "PATH", "Exit status"})
            QVERIFY2(run.out.contains(option), option);
    }
};

QTEST_GUILESS_MAIN(TestInspect)
#include "tst_evyrinspect.moc"
