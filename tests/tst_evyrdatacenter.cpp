/*
 * Checks the links, product ids and home addresses that EVyrDataCenter answers with, built from a
 * host configuration and, where one applies, a language's agent file. A center gets its
 * configuration from initData() and its language from setLanguageChange(), in either order, and
 * later lookups combine the two. An agent's own values come first, and the configuration supplies
 * redirect links and fallbacks. Most tests build a fresh center on the fixture's resources folder,
 * and the last runs writers and readers on one center at once.
 */
#include "evyrdatacenter.h"

#include "agentfixture.h"
#include "linkkinds.h"
#include "moduletest.h"
#include "referencekeys.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// There is no slash at the end, since the center puts "/go?" straight after the address.
const QString base = QStringLiteral("https://r.example");

// The host configuration of the worked example: en and cn have product ids, fr has none.
QVariantMap exampleConfiguration()
{
    // The gaps matter as much as the values: the about address exists for en alone, and "blank" is
    // present with an empty value, which must not be treated like a missing key.
    return {
        {QStringLiteral("VYR_Link_Address"), base},
        {QStringLiteral("ShortVersion"), QStringLiteral("2.5")},
        {QStringLiteral("AboutUrlDisplayString"),
         QVariantMap {{QStringLiteral("en"), QStringLiteral("https://about.example/en")}}},
        {QStringLiteral("Language2Pid_ConversionTable"),
         QVariantMap {{QStringLiteral("en"), QStringLiteral("101")},
                      {QStringLiteral("cn"), QStringLiteral("102")}}},
        {QStringLiteral("Custom_Link_Parameters"),
         QVariantMap {{QStringLiteral("news"), QStringLiteral("nw")},
                      {QStringLiteral("blank"), QString()}}},
    };
}

// The file has no "pid", no "HomeString" and no address for LinkInstalled, so tests can see the
// fallbacks. Each entry ends its line, which lets the data rows append more entries.
const QByteArray agentFile = "\"HasAgent\" = \"1\";\n"
                             "\"BuyURL\" = \"https://partner.example/buy\";\n"
                             "\"Forum\" = \"https://partner.example/forum\";\n";

} // namespace

// Every test makes its own center, so no configuration or language carries over between rows.
// Tests that need an agent file write it before the switch that should read it.
class TestDataCenter : public ModuleTest
{
    Q_OBJECT

private Q_SLOTS:
    void workedExample()
    {
        EVyrDataCenter center(resources);
        center.initData(exampleConfiguration());
        // False means that no agent applies, not that the switch failed: the lookups below already
        // answer for en.
        QVERIFY(!center.setLanguageChange(QStringLiteral("en")));
        QCOMPARE(center.getLinkAddress(LinkBuy, QString()), base + "/go?pid=101&a=db&v=2.5");
        QCOMPARE(center.getLinkAddress(LinkOther, QStringLiteral("news")),
                 base + "/go?pid=101&a=nw&v=2.5");
        // An unknown key gives no link at all, rather than one with an empty action.
        QCOMPARE(center.getLinkAddress(LinkOther, QStringLiteral("missing")), QString());
        QCOMPARE(center.getPid(), QStringLiteral("101"));
        QCOMPARE(center.getHomeAddressForAboutShow(), QStringLiteral("https://about.example/en"));

        center.setLanguageChange(QStringLiteral("fr"));
        // A language without a product id still gets a link, with nothing after "pid=".
        QCOMPARE(center.getLinkAddress(LinkInstalled, QString()), base + "/go?pid=&a=i&v=2.5");
        QCOMPARE(center.getPid(), QString());
        QCOMPARE(center.getHomeAddressForAboutShow(), QString());
        // Asking for a language the tables lack changes no later answer.
        center.setLanguageChange(QStringLiteral("en"));
        QCOMPARE(center.getLinkAddress(LinkBuy, QString()), base + "/go?pid=101&a=db&v=2.5");
        // The same question is asked twice, because a lookup must not alter what the next one
        // finds.
        QCOMPARE(center.getLinkAddress(LinkBuy, QString()), base + "/go?pid=101&a=db&v=2.5");
    }

    void actionCodes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("code");
        // The expected codes come from the tests' own reference table, so a wrong code in the
        // module shows as a difference.
        for (const ReferenceKeys::LinkKey &link : ReferenceKeys::linkKeys)
            QTest::newRow(qPrintable(QString::number(link.kind)))
                << link.kind << QString::fromLatin1(link.action);
        // Kinds outside the table, negative or too large, must give an empty answer instead of
        // reading past its ends.
        for (int type : {LinkNone, LinkCount, 99, -100})
            QTest::newRow(qPrintable(QString::number(type))) << type << QString();
    }

    void actionCodes()
    {
        QFETCH(int, type);
        QFETCH(QString, code);
        EVyrDataCenter center(resources);
        center.initData(exampleConfiguration());
        center.setLanguageChange(QStringLiteral("cn"));
        // getInitVyrLink() stops at "&v=" and getLinkAddress() adds the short version. For LinkBuy
        // in cn that is "pid=102&a=db&v=" and then "2.5".
        const QString link = code.isEmpty() ? QString() : base + "/go?pid=102&a=" + code + "&v=";
        QCOMPARE(center.getInitVyrLink(type, QStringLiteral("news")), link);
        // An empty link must stay empty; adding the version regardless would return a bare "2.5".
        QCOMPARE(center.getLinkAddress(type, QStringLiteral("news")),
                 link.isEmpty() ? QString() : link + "2.5");
    }

    void otherLinks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("link");
        QTest::newRow("present") << "news" << base + "/go?pid=101&a=nw&v=2.5";
        // The key exists, so a link is built although its action is empty. Testing the value for
        // emptiness instead of the key for presence would break this row.
        QTest::newRow("empty value") << "blank" << base + "/go?pid=101&a=&v=2.5";
        QTest::newRow("absent") << "nope"
                                << "";
        // Keys match by exact case: "News" does not find "news".
        QTest::newRow("other case") << "News"
                                    << "";
    }

    void otherLinks()
    {
        QFETCH(QString, key);
        QFETCH(QString, link);
        EVyrDataCenter center(resources);
        center.initData(exampleConfiguration());
        center.setLanguageChange(QStringLiteral("en"));
        QCOMPARE(center.getLinkAddress(LinkOther, key), link);
        // chopped(3) takes off "2.5", as getOtherLink() leaves the version out. An empty link is
        // passed through, since chopped() may not remove more characters than there are.
        QCOMPARE(center.getOtherLink(key), link.isEmpty() ? link : link.chopped(3));
    }

    // The agent's own addresses answer only when the file was opened and names an agent.
    void agentApplies_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("agent");
        QTest::addColumn<QString>("buy");
        QTest::addColumn<QString>("forum");
        QTest::addColumn<QString>("installed");

        // Empty bytes stand for no file at all: agentApplies() then skips the write.
        QTest::newRow("no agent file") << QByteArray() << false << base + "/go?pid=101&a=db&v=2.5"
                                       << "" << base + "/go?pid=101&a=i&v=2.5";
        // An address in the file counts for nothing until "HasAgent" says there is an agent.
        QTest::newRow("file without agent")
            << QByteArray("\"BuyURL\" = \"https://partner.example/buy\";\n") << false
            << base + "/go?pid=101&a=db&v=2.5"
            << "" << base + "/go?pid=101&a=i&v=2.5";
        // Only "1" turns the agent on; "yes" leaves the redirect links in force.
        QTest::newRow("HasAgent other than 1")
            << QByteArray("\"HasAgent\" = \"yes\";\n\"BuyURL\" = \"b\";\n") << false
            << base + "/go?pid=101&a=db&v=2.5"
            << "" << base + "/go?pid=101&a=i&v=2.5";
        // The agent's addresses come back without a version, and a kind it has no address
        // for is empty, not a redirect link.
        QTest::newRow("agent") << agentFile << true << "https://partner.example/buy"
                               << "https://partner.example/forum"
                               << "";
    }

    void agentApplies()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, agent);
        QFETCH(QString, buy);
        QFETCH(QString, forum);
        QFETCH(QString, installed);
        if (!file.isEmpty())
            QVERIFY(AgentFixture::write(resources, QStringLiteral("en"), file));
        EVyrDataCenter center(resources);
        center.initData(exampleConfiguration());
        // Any agent file is on disk by now, but neither the constructor nor initData() reads it.
        // The switch below does.
        QVERIFY(!center.hasAgentInfo());
        QCOMPARE(center.setLanguageChange(QStringLiteral("en")), agent);
        QCOMPARE(center.hasAgentInfo(), agent);
        QCOMPARE(center.getLinkAddress(LinkBuy, QString()), buy);
        // The key "Forum" is in the agent file and not in the configured parameters, so without an
        // agent the answer is empty.
        QCOMPARE(center.getLinkAddress(LinkOther, QStringLiteral("Forum")), forum);
        QCOMPARE(center.getLinkAddress(LinkInstalled, QString()), installed);
        // LinkNone is empty with and without an agent.
        QCOMPARE(center.getLinkAddress(LinkNone, QString()), QString());
        // Redirect links never take the agent's product id.
        QCOMPARE(center.getInitVyrLink(LinkBuy, QString()), base + "/go?pid=101&a=db&v=");
    }

    // The agent's id wins only if an agent applies and the id is neither empty nor exactly "0".
    // Otherwise the configured 101 is the answer.
    void pid_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("pid");
        QTest::newRow("agent id") << agentFile + "\"pid\" = \"7\";\n"
                                  << "7";
        QTest::newRow("agent id empty") << agentFile + "\"pid\" = \"\";\n"
                                        << "101";
        QTest::newRow("agent without id") << agentFile << "101";
        QTest::newRow("agent id 0") << agentFile + "\"pid\" = \"0\";\n"
                                    << "101";
        // The id is compared as text and not as a number, so "00" is an id of its own.
        QTest::newRow("agent id 00") << agentFile + "\"pid\" = \"00\";\n"
                                     << "00";
        // The blank is not trimmed before the comparison with "0", and it comes back with the
        // answer.
        QTest::newRow("agent id blank 0") << agentFile + "\"pid\" = \" 0\";\n"
                                          << " 0";
        QTest::newRow("no agent, id in file") << QByteArray("\"pid\" = \"7\";\n") << "101";
    }

    void pid()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, pid);
        QVERIFY(AgentFixture::write(resources, QStringLiteral("en"), file));
        EVyrDataCenter center(resources);
        center.initData(exampleConfiguration());
        center.setLanguageChange(QStringLiteral("en"));
        QCOMPARE(center.getPid(), pid);
    }

    // The agent's home comes before the configured one unless it is empty or no agent applies.
    void homeAddress_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("home");
        const QString configured = QStringLiteral("https://about.example/en");
        QTest::newRow("agent home") << agentFile + "\"HomeString\" = \"h\";\n"
                                    << "h";
        // Unlike the product id, a home of "0" is taken as it stands.
        QTest::newRow("agent home 0") << agentFile + "\"HomeString\" = \"0\";\n"
                                      << "0";
        QTest::newRow("agent home empty") << agentFile + "\"HomeString\" = \"\";\n" << configured;
        QTest::newRow("agent without home") << agentFile << configured;
        QTest::newRow("no agent") << QByteArray("\"HomeString\" = \"h\";\n") << configured;
    }

    void homeAddress()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, home);
        QVERIFY(AgentFixture::write(resources, QStringLiteral("en"), file));
        EVyrDataCenter center(resources);
        center.initData(exampleConfiguration());
        center.setLanguageChange(QStringLiteral("en"));
        QCOMPARE(center.getHomeAddressForAboutShow(), home);
    }

    void initData_data()
    {
        QTest::addColumn<QVariantMap>("configuration");
        QTest::addColumn<QString>("buy");
        QTest::addColumn<QString>("news");
        QTest::addColumn<QString>("home");

        // An empty map still counts as a configuration: the link is built from empty parts and
        // starts at "/go". Before any initData() the same lookup gives nothing, as
        // beforeConfiguration() shows.
        QTest::newRow("empty map") << QVariantMap() << "/go?pid=&a=db&v="
                                   << ""
                                   << "";
        // The address is used unchanged, so its own slash and the one in "/go" both stay.
        QVariantMap slash = exampleConfiguration();
        slash.insert(QStringLiteral("VYR_Link_Address"), base + "/");
        QTest::newRow("base with a trailing slash")
            << slash << base + "//go?pid=101&a=db&v=2.5" << base + "//go?pid=101&a=nw&v=2.5"
            << "https://about.example/en";
        // A value of the wrong kind acts as an empty one and must not upset the rest: the address
        // is still a string here, so the link keeps its base while the id and version are blank.
        QVariantMap wrongKinds = exampleConfiguration();
        wrongKinds.insert(QStringLiteral("Language2Pid_ConversionTable"), QStringLiteral("101"));
        wrongKinds.insert(QStringLiteral("AboutUrlDisplayString"), QVariantList {1, 2});
        wrongKinds.insert(QStringLiteral("Custom_Link_Parameters"), 5);
        wrongKinds.insert(QStringLiteral("ShortVersion"), QVariantMap());
        QTest::newRow("values of the wrong kind") << wrongKinds << base + "/go?pid=&a=db&v="
                                                  << ""
                                                  << "";
        // Numbers are accepted where text is expected and written plainly: 101 gives "pid=101" and
        // 3 gives "v=3".
        QVariantMap numbers = exampleConfiguration();
        numbers.insert(QStringLiteral("Language2Pid_ConversionTable"),
                       QVariantMap {{QStringLiteral("en"), 101}});
        numbers.insert(QStringLiteral("ShortVersion"), 3);
        QTest::newRow("numbers") << numbers << base + "/go?pid=101&a=db&v=3"
                                 << base + "/go?pid=101&a=nw&v=3"
                                 << "https://about.example/en";
        // Key names are matched by exact case, so this map gives the same answers as an empty one.
        QVariantMap otherCase;
        otherCase.insert(QStringLiteral("vyr_link_address"), base);
        otherCase.insert(QStringLiteral("shortversion"), QStringLiteral("2.5"));
        QTest::newRow("keys in other case") << otherCase << "/go?pid=&a=db&v="
                                            << ""
                                            << "";
    }

    // Every call replaces all five values; nothing is kept from an earlier call.
    void initData()
    {
        QFETCH(QVariantMap, configuration);
        QFETCH(QString, buy);
        QFETCH(QString, news);
        QFETCH(QString, home);
        EVyrDataCenter center(resources);
        // The language is chosen before any configuration arrives. The product id must still be
        // found later, without a second switch.
        center.setLanguageChange(QStringLiteral("en"));
        // A full configuration goes in first, so that a value left over from it would show in the
        // answers to the next one.
        center.initData(exampleConfiguration());
        // The copy is compared after the call to show that the caller's map is unchanged.
        const QVariantMap given = configuration;
        center.initData(configuration);
        QCOMPARE(configuration, given);
        QCOMPARE(center.getLinkAddress(LinkBuy, QString()), buy);
        QCOMPARE(center.getLinkAddress(LinkOther, QStringLiteral("news")), news);
        QCOMPARE(center.getHomeAddressForAboutShow(), home);
    }

    // Every part of a redirect link goes in verbatim, whatever "%" sequences it holds.
    void percentSequences()
    {
        // Each value holds markers such as "%1", which chained QString::arg() calls would fill in
        // again. With the id "p%2%1", a later argument would land inside the id.
        const QVariantMap configuration {
            {QStringLiteral("VYR_Link_Address"), QStringLiteral("https://r.example/a%2Fb%1%2%3")},
            {QStringLiteral("ShortVersion"), QStringLiteral("%1.%2")},
            {QStringLiteral("Language2Pid_ConversionTable"),
             QVariantMap {{QStringLiteral("en"), QStringLiteral("p%2%1")}}},
            {QStringLiteral("Custom_Link_Parameters"),
             QVariantMap {{QStringLiteral("news"), QStringLiteral("n%1%2")}}},
        };
        EVyrDataCenter center(resources);
        center.initData(configuration);
        center.setLanguageChange(QStringLiteral("en"));
        QCOMPARE(center.getLinkAddress(LinkBuy, QString()),
                 QStringLiteral("https://r.example/a%2Fb%1%2%3/go?pid=p%2%1&a=db&v=%1.%2"));
        QCOMPARE(center.getLinkAddress(LinkOther, QStringLiteral("news")),
                 QStringLiteral("https://r.example/a%2Fb%1%2%3/go?pid=p%2%1&a=n%1%2&v=%1.%2"));
    }

    // Until initData() is called every answer is empty, even after a switch to a language whose
    // file holds a "pid"; that file names no agent, so its id does not count.
    void beforeConfiguration()
    {
        QVERIFY(AgentFixture::write(resources, QStringLiteral("en"), "\"pid\" = \"1\";\n"));
        EVyrDataCenter center(resources);
        // The first round asks before any language is set and the second after a switch to en.
        for (bool switched : {false, true}) {
            if (switched)
                QVERIFY(!center.setLanguageChange(QStringLiteral("en")));
            for (int type = -1; type <= 16; ++type) {
                QCOMPARE(center.getLinkAddress(type, QStringLiteral("news")), QString());
                QCOMPARE(center.getInitVyrLink(type, QStringLiteral("news")), QString());
            }
            QCOMPARE(center.getOtherLink(QStringLiteral("news")), QString());
            QCOMPARE(center.getPid(), QString());
            QCOMPARE(center.getHomeAddressForAboutShow(), QString());
            QVERIFY(!center.hasAgentInfo());
        }
    }

    void languageList()
    {
        // The folder is ko.lproj but the list calls the language "kr". An empty agent file is
        // enough for it to be listed.
        QVERIFY(AgentFixture::write(resources, QStringLiteral("ko"), QByteArray()));
        QVERIFY(AgentFixture::write(resources, QStringLiteral("en"), agentFile));
        EVyrDataCenter center(resources);
        // The list needs neither a configuration nor a language, and "en" comes first although ko
        // was written first.
        QCOMPARE(center.getLanguageList(),
                 (QStringList {QStringLiteral("en"), QStringLiteral("kr")}));
        center.initData(exampleConfiguration());
        center.setLanguageChange(QStringLiteral("en"));
        // Configuring the center and switching to en, which has an agent, leave the list as it
        // was.
        QCOMPARE(center.getLanguageList(),
                 (QStringList {QStringLiteral("en"), QStringLiteral("kr")}));
    }

    // The file is read anew on every switch, also to the same language.
    void sameLanguageTwice()
    {
        EVyrDataCenter center(resources);
        center.initData(exampleConfiguration());
        QVERIFY(!center.setLanguageChange(QStringLiteral("en")));
        // The file appears only after the first switch, so an answer kept from that switch would
        // miss the agent.
        QVERIFY(AgentFixture::write(resources, QStringLiteral("en"), agentFile));
        QVERIFY(center.setLanguageChange(QStringLiteral("en")));
        QCOMPARE(center.getLinkAddress(LinkBuy, QString()),
                 QStringLiteral("https://partner.example/buy"));
        QVERIFY(QFile::remove(AgentFixture::agentFile(resources, QStringLiteral("en"))));
        // With the file gone, the agent's addresses must go too, and the redirect link returns.
        QVERIFY(!center.setLanguageChange(QStringLiteral("en")));
        QCOMPARE(center.getLinkAddress(LinkBuy, QString()), base + "/go?pid=101&a=db&v=2.5");
    }

    // Switches and initData() on some threads, lookups on others: every answer comes from one
    // configuration and one switch, whole. (English has an agent file, Chinese none; the second
    // configuration changes both the product ids and the short version.)
    void threads()
    {
        // The agent has an id but no addresses. In English the id is therefore "AE" under both
        // configurations, and the links are empty.
        QVERIFY(AgentFixture::write(resources, QStringLiteral("en"),
                                    "\"HasAgent\" = \"1\";\n\"pid\" = \"AE\";\n"));
        EVyrDataCenter center(resources);
        const QVariantMap first = exampleConfiguration();
        QVariantMap second = first;
        second[QStringLiteral("ShortVersion")] = QStringLiteral("3.0");
        second[QStringLiteral("Language2Pid_ConversionTable")] =
            QVariantMap {{QStringLiteral("en"), QStringLiteral("201")},
                         {QStringLiteral("cn"), QStringLiteral("202")}};
        center.initData(first);
        // The center is configured and in Chinese before a thread starts, so even the earliest
        // lookup has a valid answer.
        center.setLanguageChange(QStringLiteral("cn"));
        // The ids 101 and 201 are left out on purpose: English always has its agent's id, so
        // seeing either would mean that a switch was observed half done.
        const QStringList pids {"AE", "102", "202"};
        // Id and version belong together: 102 goes with 2.5 and 202 with 3.0. A link with
        // "pid=102" and "v=3.0" mixes two configurations and is in no list.
        const QStringList buys {"", base + "/go?pid=102&a=db&v=2.5",
                                base + "/go?pid=202&a=db&v=3.0"};
        const QStringList news {"", base + "/go?pid=102&a=nw&v=2.5",
                                base + "/go?pid=202&a=nw&v=3.0"};
        // Readers run until both writers have counted themselves out, so lookups overlap the
        // writes for as long as there are any.
        std::atomic<int> writersLeft {2};
        std::mutex faultLock;
        QStringList faults;
        // Wrong answers are collected under a lock and judged on the main thread, because a
        // failing QCOMPARE in a thread's function would return from that function only and not end
        // the test.
        const auto check = [&](const QStringList &valid, const QString &answer) {
            if (!valid.contains(answer)) {
                const std::lock_guard<std::mutex> locker(faultLock);
                faults << answer;
            }
        };
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                center.setLanguageChange(QLatin1String(i % 2 ? "en" : "cn"));
            --writersLeft;
        });
        // This writer runs beside the one that switches languages, so both kinds of change also
        // meet each other, not just the lookups.
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                center.initData(i % 2 ? first : second);
            --writersLeft;
        });
        for (int r = 0; r < 3; ++r) {
            threads.emplace_back([&] {
                while (writersLeft > 0) {
                    check(pids, center.getPid());
                    check(buys, center.getLinkAddress(LinkBuy, QString()));
                    check(news, center.getLinkAddress(LinkOther, QStringLiteral("news")));
                    // These two answers are not checked; the calls are there to run against the
                    // writers.
                    center.hasAgentInfo();
                    center.getHomeAddressForAboutShow();
                }
            });
        }
        // The threads hold references to locals of this method, so all must end before it returns.
        // After the joins the faults can be read without the lock.
        for (std::thread &thread : threads)
            thread.join();
        // One mistake can repeat thousands of times, so each wrong answer is reported once.
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

QTEST_MAIN(TestDataCenter)
#include "tst_evyrdatacenter.moc"
