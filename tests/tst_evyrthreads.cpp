// One plugin instance under a host's threads: language switches, version changes and lookups
// from several threads at once, through QPluginLoader as a host does. Every answer must be one
// that the data of a single switch gives.
#include "evyrinterface.h"

#include "agentfixture.h"
#include "messageguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>
#include <QTest>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QString pluginFile = QStringLiteral(EVYR_PLUGIN_FILE);
constexpr int extraKeys = 2000;

// An agent file whose every value names its language (e or f), so that a value from one file
// beside another's shows.
QByteArray agentFile(char tag)
{
    const QByteArray t(1, tag);
    QByteArray text = "\"HasAgent\" = \"1\";\n\"ChannelString\" = \"" + t.toUpper()
        + "C\";\n\"pid\" = \"" + t.toUpper() + "\";\n\"MainPid\" = \"" + t.toUpper()
        + "M\";\n\"BuyURL\" = \"https://" + t + ".example/buy\";\n";
    for (int i = 0; i < extraKeys; ++i)
        text += "\"k" + QByteArray::number(i) + "\" = \"https://" + t + ".example/"
            + QByteArray::number(i) + "\";\n";
    return text;
}

} // namespace

class TestThreads : public QObject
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
        QDir(resources()).removeRecursively();
        QVERIFY(AgentFixture::write(resources(), "en", agentFile('e')));
        QVERIFY(AgentFixture::write(resources(), "fr", agentFile('f')));
    }
    void cleanupTestCase()
    {
        QDir(resources()).removeRecursively();
        MessageGuard::uninstall();
    }

    // Two threads switch between English, French and German (which has no file), one sets the
    // version, four ask for everything; each answer must come from one switch's data whole.
    void switchesBesideLookups()
    {
        QPluginLoader loader(pluginFile);
        EVyrInterface *evyr = qobject_cast<EVyrInterface *>(loader.instance());
        QVERIFY2(evyr, qPrintable(loader.errorString()));
        evyr->setVersion("7");
        const QStringList languages = evyr->getLanguageList();
        QCOMPARE(languages, (QStringList {"en", "fr"}));

        std::atomic<int> switchersLeft {2};
        std::mutex faultLock;
        QStringList faults;
        const auto fault = [&](const QString &what) {
            const std::lock_guard<std::mutex> locker(faultLock);
            if (faults.size() < 20)
                faults << what;
        };
        // A link of the data of one file: its tag twice, the version once.
        const auto oneFile = [](const QString &link, const QString &path) {
            if (link.isEmpty())
                return true;
            for (const char *tag : {"e", "f"}) {
                for (const char *version : {"7", "8"}) {
                    if (link
                        == QLatin1String("https://") + tag + QLatin1String(".example/") + path
                            + QLatin1String("&v=") + version)
                        return true;
                }
            }
            return false;
        };
        std::vector<std::thread> threads;
        for (int s = 0; s < 2; ++s) {
            threads.emplace_back([&, s] {
                const char *order[] = {"en", "fr", "de"};
                for (int i = 0; i < 600; ++i) {
                    const QString language = QLatin1String(order[(i + s) % 3]);
                    if (evyr->setLanguageChange(language) != (language != QLatin1String("de")))
                        fault("setLanguageChange(" + language + ") gave the wrong answer");
                }
                --switchersLeft;
            });
        }
        threads.emplace_back([&] {
            for (int i = 0; switchersLeft > 0; ++i)
                evyr->setVersion(i % 2 ? "7" : "8");
        });
        for (int r = 0; r < 4; ++r) {
            threads.emplace_back([&, r] {
                for (int i = 0; switchersLeft > 0; ++i) {
                    const QString key = QStringLiteral("k%1").arg((i * 7 + r) % extraKeys);
                    const QString other = evyr->getLinkAddress(EVyrInterface::LinkOther, key);
                    if (!oneFile(other, key.mid(1)))
                        fault("LinkOther " + key + ": " + other);
                    const QString buy = evyr->getLinkAddress(EVyrInterface::LinkBuy, QString());
                    if (!oneFile(buy, "buy"))
                        fault("LinkBuy: " + buy);
                    const QString pid = evyr->getPid();
                    if (!QStringList {"", "E", "F"}.contains(pid))
                        fault("getPid: " + pid);
                    const QString mainPid = evyr->getMainPID();
                    if (!QStringList {"", "EM", "FM"}.contains(mainPid))
                        fault("getMainPID: " + mainPid);
                    const QString channel = evyr->getChannel();
                    if (!QStringList {"SEO", "EC", "FC"}.contains(channel))
                        fault("getChannel: " + channel);
                    evyr->hasAgentInfo();
                    if (i % 50 == 0 && evyr->getLanguageList() != languages)
                        fault("getLanguageList changed");
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));

        // What the last switch read, whole.
        QVERIFY(evyr->setLanguageChange("fr"));
        evyr->setVersion("9");
        QCOMPARE(evyr->getLinkAddress(EVyrInterface::LinkOther, "k5"),
                 QStringLiteral("https://f.example/5&v=9"));
        QCOMPARE(evyr->getPid(), QStringLiteral("F"));
        EVYR_VERIFY_NO_MESSAGES();
    }
};

QTEST_GUILESS_MAIN(TestThreads)
#include "tst_evyrthreads.moc"
