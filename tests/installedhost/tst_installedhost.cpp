// A host that links the installed library: the data center directly, and the plugin through
// QPluginLoader, both reading the bundle this executable sits in.
#include <evyrdatacenter.h>
#include <evyrinterface.h>

#include "agentfixture.h"
#include "messageguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaEnum>
#include <QPluginLoader>
#include <QTest>

// Checks that the installed library and its plugin both read agent files from a Resources folder
// placed beside the folder of the running executable, as in an application bundle. initTestCase()
// writes one set of files that the test functions share, and cleanupTestCase() deletes it again.
// The "en" file carries HasAgent and the "de" file does not, and the answers expected after a
// language switch turn on that difference.
class TestInstalledHost : public QObject
{
    Q_OBJECT

private:
    static QString resources()
    {
        return QCoreApplication::applicationDirPath() + QLatin1String("/../Resources");
    }

private Q_SLOTS:
    void initTestCase()
    {
        MessageGuard::install();
        // Language folders left by an interrupted run would show up in getLanguageList(), so the
        // whole folder goes before the files are written.
        QDir(resources()).removeRecursively();
        // An agent file whose entries follow a 100 KB line that a regular expression gives
        // up on.
        QVERIFY(AgentFixture::write(resources(), QStringLiteral("en"),
                                    QByteArray("\"\";") + QByteArray("\" = \"").repeated(20000)
                                        + "\n\"HasAgent\" = \"1\";\n\"pid\" = \"77\";\n"
                                          "\"BuyURL\" = \"https://partner.example/buy\";\n"));
        QVERIFY(AgentFixture::write(resources(), QStringLiteral("de"), "\"pid\" = \"5\";\n"));
    }
    void cleanupTestCase()
    {
        QDir(resources()).removeRecursively();
        MessageGuard::uninstall();
    }
    void cleanup() { EVYR_VERIFY_NO_MESSAGES(); }

    void linkTypeEnumerator()
    {
        const QMetaEnum linkType = QMetaEnum::fromType<EVyrInterface::LinkType>();
        QCOMPARE(linkType.keyCount(), 17);
        QCOMPARE(linkType.keyToValue("LinkOther"), 14);
        QCOMPARE(EVyrInterface::staticMetaObject.className(), "EVyrInterface");
    }

    void plugin()
    {
        QPluginLoader loader(QStringLiteral(EVYR_PLUGIN_FILE));
        EVyrInterface *evyr = qobject_cast<EVyrInterface *>(loader.instance());
        QVERIFY2(evyr, qPrintable(loader.errorString()));
        evyr->setVersion(QStringLiteral("3.0"));
        // The expected order is en before de, which is not alphabetical, so comparing with a
        // sorted list would fail.
        QCOMPARE(evyr->getLanguageList(),
                 (QStringList {QStringLiteral("en"), QStringLiteral("de")}));
        QVERIFY(evyr->setLanguageChange(QStringLiteral("en")));
        QVERIFY(evyr->hasAgentInfo());
        QCOMPARE(evyr->getPid(), QStringLiteral("77"));
        // The plugin adds &v= and the version from setVersion() to the address in the file;
        // dataCenter() expects the same entry unchanged.
        QCOMPARE(evyr->getLinkAddress(EVyrInterface::LinkBuy, QString()),
                 QStringLiteral("https://partner.example/buy&v=3.0"));
        // QPluginLoader does not delete the root component when it goes out of scope, so the test
        // has to.
        delete loader.instance();
    }

    void dataCenter()
    {
        EVyrDataCenter center;
        center.initData({{QStringLiteral("VYR_Link_Address"), QStringLiteral("https://r.example")},
                         {QStringLiteral("ShortVersion"), QStringLiteral("3.0")},
                         {QStringLiteral("Language2Pid_ConversionTable"),
                          QVariantMap {{QStringLiteral("de"), 300}}}});
        QVERIFY(center.setLanguageChange(QStringLiteral("en")));
        QCOMPARE(center.getLinkAddress(EVyrInterface::LinkBuy, QString()),
                 QStringLiteral("https://partner.example/buy"));
        QCOMPARE(center.getPid(), QStringLiteral("77"));
        // Without HasAgent the switch returns false, and the file's pid 5 gives way to the 300
        // that the conversion table holds for de, both in the link and in getPid().
        QVERIFY(!center.setLanguageChange(QStringLiteral("de")));
        QCOMPARE(center.getLinkAddress(EVyrInterface::LinkSupport, QString()),
                 QStringLiteral("https://r.example/go?pid=300&a=do&v=3.0"));
        QCOMPARE(center.getPid(), QStringLiteral("300"));
    }
};

QTEST_GUILESS_MAIN(TestInstalledHost)
#include "tst_installedhost.moc"
