// A host that links the installed library: the data center directly, and the plugin through
// QPluginLoader, both reading the bundle this executable sits in.
#include <evyrdatacenter.h>
#include <evyrinterface.h>

#include "agentfixture.h"
#include "messageguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QTest>

#include <utility>

// Exercises the installed library as a separate program would, once through the plugin's interface
// and once by using the data center class directly. Both routes read the same language folders,
// which initTestCase writes into the Resources folder beside the executable's own directory. QTest
// runs the slots in their order here, and the plugin test compares the exact language list, so the
// folder must hold just "en" and "de" by then. The last test adds an "fr" folder for its own use
// and removes it when it succeeds. Messages are checked after each test function.
class TestInstalledHost : public QObject
{
    Q_OBJECT

private:
    // In a macOS bundle the executable sits in Contents/MacOS, so this gives Contents/Resources.
    static QString resources()
    {
        return QCoreApplication::applicationDirPath() + QLatin1String("/../Resources");
    }

private Q_SLOTS:
    void initTestCase()
    {
        MessageGuard::install();
        // Leftovers of an interrupted run would add languages to the list that plugin() compares
        // exactly.
        QDir(resources()).removeRecursively();
        // An agent file whose entries follow a 100 KB line that a regular expression gives
        // up on.
        QVERIFY(AgentFixture::write(resources(), QStringLiteral("en"),
                                    QByteArray("\"\";") + QByteArray("\" = \"").repeated(20000)
                                        + "\n\"HasAgent\" = \"1\";\n\"pid\" = \"77\";\n"
                                          "\"BuyURL\" = \"https://partner.example/buy\";\n"));
        // Without a HasAgent entry this file does not count as agent data: dataCenter() expects
        // false for "de" and never sees this pid of 5.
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
        // The cast gives null both when loading fails and when the root object is of another type;
        // the loader's error text explains the first case.
        QVERIFY2(evyr, qPrintable(loader.errorString()));
        evyr->setVersion(QStringLiteral("3.0"));
        QCOMPARE(evyr->getLanguageList(),
                 (QStringList {QStringLiteral("en"), QStringLiteral("de")}));
        QVERIFY(evyr->setLanguageChange(QStringLiteral("en")));
        QVERIFY(evyr->hasAgentInfo());
        QCOMPARE(evyr->getPid(), QStringLiteral("77"));
        // The address comes from the agent file, with the version given to setVersion() appended.
        QCOMPARE(evyr->getLinkAddress(EVyrInterface::LinkBuy, QString()),
                 QStringLiteral("https://partner.example/buy&v=3.0"));
        // Destroying a QPluginLoader does not delete the plugin's root object, so the test does
        // it.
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
        // Unlike the plugin's answer, this one is the file's address unchanged, although
        // ShortVersion is set.
        QCOMPARE(center.getLinkAddress(EVyrInterface::LinkBuy, QString()),
                 QStringLiteral("https://partner.example/buy"));
        QCOMPARE(center.getPid(), QStringLiteral("77"));
        QVERIFY(!center.setLanguageChange(QStringLiteral("de")));
        // For "de" the address is built from the configured base instead, with pid 300 from the
        // conversion table and the version 3.0.
        QCOMPARE(center.getLinkAddress(EVyrInterface::LinkSupport, QString()),
                 QStringLiteral("https://r.example/go?pid=300&a=do&v=3.0"));
        QCOMPARE(center.getPid(), QStringLiteral("300"));
    }

    // The reference's table of link kinds (in the installed header) against the library:
    // each row's value, agent-file key and action code, and a row for every enumerator.
    void linkKindTable()
    {
        QFile header(QStringLiteral(EVYR_INTERFACE_HEADER));
        QVERIFY(header.open(QIODevice::ReadOnly | QIODevice::Text));
        // A row such as | LinkBuy | 4 | "BuyURL" | db | captures the name, the value, the key and
        // the code. Key and code may each be empty.
        const QRegularExpression row(QStringLiteral(
            "^\\s*\\| (Link\\w+) \\| (-?\\d+) \\| (?:\"(\\w+)\" |[^|]*)\\| ([a-z]*)[^|]*\\|$"));
        QByteArray agentFile("\"HasAgent\" = \"1\";\n");
        QVector<QRegularExpressionMatch> rows;
        for (const QByteArray &line : header.readAll().split('\n')) {
            const QRegularExpressionMatch match = row.match(QString::fromUtf8(line));
            if (!match.hasMatch())
                continue;
            rows.append(match);
            // Each key gets an address that ends in its own name, so two keys swapped in the
            // library show up as a wrong address.
            if (!match.captured(3).isEmpty())
                agentFile += '"' + match.captured(3).toUtf8() + "\" = \"https://k.example/"
                    + match.captured(3).toUtf8() + "\";\n";
        }
        const QMetaEnum linkType = QMetaEnum::fromType<EVyrInterface::LinkType>();
        // This also fails when the pattern matches no row, which would leave the loop below with
        // nothing to check.
        QCOMPARE(rows.size(), linkType.keyCount());
        QVERIFY(AgentFixture::write(resources(), QStringLiteral("fr"), agentFile));
        EVyrDataCenter center;
        center.initData({{QStringLiteral("VYR_Link_Address"), QStringLiteral("https://r.example")},
                         {QStringLiteral("Custom_Link_Parameters"),
                          QVariantMap {{QStringLiteral("news"), QStringLiteral("nw")}}}});
        QVERIFY(center.setLanguageChange(QStringLiteral("fr")));
        for (const QRegularExpressionMatch &match : std::as_const(rows)) {
            const QString name = match.captured(1);
            const int value = match.captured(2).toInt();
            QCOMPARE(linkType.keyToValue(name.toLatin1().constData()), value);
            const QString key = match.captured(3);
            const QString code = match.captured(4);
            if (!key.isEmpty())
                QCOMPARE(center.getLinkAddress(value, QString()),
                         QLatin1String("https://k.example/") + key);
            if (!key.isEmpty() && !code.isEmpty())
                QCOMPARE(center.getInitVyrLink(value, QString()),
                         QLatin1String("https://r.example/go?pid=&a=") + code
                             + QLatin1String("&v="));
        }
        // LinkOther takes its action code from the custom table by the parameter: "news" becomes
        // "nw".
        QCOMPARE(center.getInitVyrLink(EVyrInterface::LinkOther, QStringLiteral("news")),
                 QStringLiteral("https://r.example/go?pid=&a=nw&v="));
        QVERIFY(QDir(resources() + QLatin1String("/fr.lproj")).removeRecursively());
    }
};

// The application object made here must exist before resources() can ask for the executable's
// directory.
QTEST_GUILESS_MAIN(TestInstalledHost)
#include "tst_installedhost.moc"
