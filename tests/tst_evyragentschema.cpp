// The schema of the agent data against the test's own list of reserved keys: every row's key
// is found by the dealer and fills the field the row says, and nothing else.
#include "evyragentschema.h"
#include "evyrmacdealer.h"

#include "agentfixture.h"
#include "moduletest.h"

#include <QTest>

namespace {

// What a host asks for each reserved key: the operation that answers it, and the link kind
// (-1 for none). Written out here, not taken from the schema, so that a wrong row fails.
struct Expected
{
    const char *key;
    const char *answer;
    int kind;
};
constexpr Expected expectedKeys[] = {
    {"HasAgent", "hasAgentInfo", -1},
    {"ChannelString", "getChannel", -1},
    {"MainPid", "getMainPID", -1},
    {"pid", "getPID", -1},
    {"HomeString", "getHomeAddressForAboutShow", -1},
    {"InstallURL", "LinkInstalled", 0},
    {"UpdateURL", "LinkUpdated", 1},
    {"HomeURL", "LinkSiteHome", 2},
    {"ProductURL", "LinkProductHome", 3},
    {"BuyURL", "LinkBuy", 4},
    {"RegisterURL", "LinkThanksRegister", 5},
    {"GuideURL", "LinkProductGuide", 6},
    {"HelpOnlineURL", "LinkSupport", 7},
    {"CustomerServiceURL", "LinkCustomerCenter", 8},
    {"RegisterQueryURL", "LinkRegisterQuery", 9},
    {"OrderFaqURL", "LinkOrderFaq", 10},
    {"AccountCenterURL", "LinkAccountCenter", 11},
    {"TermsServiceURL", "LinkTermsService", 12},
    {"PrivacyPolicyURL", "LinkPrivacyPolicy", 13},
};

// Every public answer of the dealer, by the name of the operation or link kind that gives it.
QMap<QString, QString> answers(EVyrMacDealer &dealer)
{
    QMap<QString, QString> all {
        {QStringLiteral("hasAgentInfo"),
         dealer.hasAgentInfo() ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("getChannel"), dealer.getChannel()},
        {QStringLiteral("getMainPID"), dealer.getMainPID()},
        {QStringLiteral("getPID"), dealer.getPID()},
        {QStringLiteral("getHomeAddressForAboutShow"), dealer.getHomeAddressForAboutShow()},
    };
    for (int kind = EVyrLinkKinds::Installed; kind < EVyrLinkKinds::Count; ++kind) {
        if (kind != EVyrLinkKinds::Other)
            all.insert(QString::fromLatin1(EVyrLinkKinds::name(kind)),
                       dealer.getLinkAddress(kind, QString()));
    }
    return all;
}

} // namespace

class TestAgentSchema : public ModuleTest
{
    Q_OBJECT

private Q_SLOTS:
    void keysAreTheList()
    {
        QStringList expected;
        for (const Expected &key : expectedKeys)
            expected << QString::fromLatin1(key.key);
        QCOMPARE(EVyrAgentSchema::keys(), expected);
        QCOMPARE(EVyrAgentSchema::linkCount, EVyrLinkKinds::Count - 1);
    }

    void rowFillsItsField_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("kind");
        for (const Expected &key : expectedKeys)
            QTest::newRow(key.key)
                << QString::fromLatin1(key.key) << QString::fromLatin1(key.answer) << key.kind;
    }

    void rowFillsItsField()
    {
        QFETCH(QString, key);
        QFETCH(QString, answer);
        QFETCH(int, kind);
        const EVyrAgentKey *row = EVyrAgentSchema::find(key);
        QVERIFY(row);
        QCOMPARE(QString(row->key), key);
        QCOMPARE(int(row->linkKind), kind);
        QCOMPARE(EVyrAgentSchema::linkKindOf(key), kind);
        if (kind >= 0) {
            QCOMPARE(QString(row->name), answer);
            QCOMPARE(QString::fromLatin1(EVyrLinkKinds::name(kind)), answer);
            QCOMPARE(EVyrAgentSchema::linkRow(kind), row);
        }

        EVyrMacDealer fresh(resources);
        const QMap<QString, QString> before = answers(fresh);
        const QString value =
            key == QLatin1String("HasAgent") ? QStringLiteral("1") : QStringLiteral("v-") + key;
        QVERIFY(AgentFixture::write(resources, QStringLiteral("en"),
                                    '"' + key.toUtf8() + "\" = \"" + value.toUtf8() + "\";\n"));
        EVyrMacDealer dealer(resources);
        QVERIFY(dealer.setLanguageChange(QStringLiteral("en")));
        QCOMPARE(dealer.snapshot()->extras.size(), 0);
        QCOMPARE(dealer.snapshot()->valueOf(key), value);
        // The one answer of the row changed, and no other.
        QMap<QString, QString> expected = before;
        expected[answer] = key == QLatin1String("HasAgent") ? QStringLiteral("true") : value;
        QCOMPARE(answers(dealer), expected);
        // The record holds it in the row's field, and nothing in any other.
        const EVyrAgentRecord record = dealer.record();
        EVyrAgentRecord wanted;
        wanted.read = true;
        if (row->fills == EVyrAgentFill::Flag)
            wanted.hasAgent = true;
        else
            wanted.text(row->field) = value;
        QCOMPARE(record.differenceFrom(wanted), QString());
    }
};

QTEST_GUILESS_MAIN(TestAgentSchema)
#include "tst_evyragentschema.moc"
