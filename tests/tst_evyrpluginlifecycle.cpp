// Load cycles of the plugin file, as a host that loads and unloads it again and again.
#include "evyrinterface.h"

#include "agentfixture.h"
#include "messageguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QTest>

#if defined(Q_OS_MACOS)
#include <mach-o/dyld.h>
#include <mach/mach.h>
#endif

namespace {

// Loads the plugin file, compares what its instance answers, deletes the instance and unloads the
// file, a thousand times per row, while checking that the file leaves the process and that memory
// stops growing. pluginMapped() and residentKiB() ask the operating system and return -1 where
// they cannot tell, a value the checks in the test slots let pass. The agent file is written once
// in initTestCase() and serves the slots that follow. Order matters: a load with the default hints
// pins the file for good, so sharedInstance() and the first row of loadCycles() have to run before
// it.
const QString pluginFile = QStringLiteral(EVYR_PLUGIN_FILE);

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro, while Clang answers through __has_feature; that test is nested because a
// preprocessor without __has_feature could not parse the call. The result turns off the memory
// limit in loadCycles(), as AddressSanitizer holds freed memory back for a while and resident
// memory grows without a leak.
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
#else
constexpr bool underAddressSanitizer = false;
#endif

// Whether the process has the plugin file mapped: -1 where that cannot be told.
int pluginMapped()
{
    // Resolved through symbolic links, because Linux lists mapped files by their real path.
    const QString wanted = QFileInfo(pluginFile).canonicalFilePath();
#if defined(Q_OS_LINUX)
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    return maps.readAll().contains(QFile::encodeName(wanted)) ? 1 : 0;
#elif defined(Q_OS_MACOS)
    // The dynamic loader's list of images in the process.
    const uint32_t count = _dyld_image_count();
    // The list can change while it is walked, and an index past its end gives a null name, hence
    // the check.
    for (uint32_t i = 0; i < count; ++i) {
        const char *name = _dyld_get_image_name(i);
        if (name && QFileInfo(QFile::decodeName(name)).canonicalFilePath() == wanted)
            return 1;
    }
    return 0;
#else
    Q_UNUSED(wanted)
    return -1;
#endif
}

// Resident memory in KiB, or -1.
qint64 residentKiB()
{
#if defined(Q_OS_LINUX)
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            // Skips the 6 characters of the label and takes the first word of the rest: a line
            // with 5120 kB gives 5120.
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
#elif defined(Q_OS_MACOS)
    mach_task_basic_info_data_t info;
    mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
    // resident_size counts bytes, so it is divided by 1024 to match the unit read on Linux.
    if (task_info(mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&info),
                  &count)
        == KERN_SUCCESS)
        return qint64(info.resident_size / 1024);
#endif
    return -1;
}

} // namespace

class TestPluginLifeCycle : public QObject
{
    Q_OBJECT

private:
    static QString resources()
    {
        return QCoreApplication::applicationDirPath() + QLatin1String("/../Resources");
    }

    // Every answer of a fresh instance, before and after it reads the English agent file.
    static QStringList answers(EVyrInterface *evyr)
    {
        // Four answers before the version and language are set, then nine after: 13 strings in the
        // order that loadCycles() lists as expected. The first four catch state that survived from
        // an earlier instance.
        QStringList all {evyr->getVersion(), evyr->getChannel(),
                         evyr->getLinkAddress(EVyrInterface::LinkBuy, QString()),
                         evyr->hasAgentInfo() ? "agent" : "no agent"};
        evyr->setVersion("7");
        all << (evyr->setLanguageChange("en") ? "read" : "not read")
            << (evyr->hasAgentInfo() ? "agent" : "no agent") << evyr->getChannel() << evyr->getPid()
            << evyr->getMainPID() << evyr->getHomeAddressForAboutShow()
            << evyr->getLinkAddress(EVyrInterface::LinkBuy, QString())
            << evyr->getLinkAddress(EVyrInterface::LinkOther, "Forum")
            << evyr->getLanguageList().join(',');
        return all;
    }

private Q_SLOTS:
    void initTestCase()
    {
        MessageGuard::install();
        QDir(resources()).removeRecursively();
        // There is no MainPid or home address here, which accounts for the two empty strings in a
        // row that loadCycles() expects.
        QVERIFY(AgentFixture::write(resources(), "en",
                                    "\"HasAgent\" = \"1\";\n\"ChannelString\" = \"P\";\n"
                                    "\"pid\" = \"3\";\n\"BuyURL\" = \"https://p.example/b\";\n"
                                    "\"Forum\" = \"https://p.example/f\";\n"));
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
        // The unload and memory checks below must check something here, not pass silently.
        QVERIFY(pluginMapped() != -1);
        QVERIFY(residentKiB() > 0);
#endif
    }
    void cleanupTestCase()
    {
        QDir(resources()).removeRecursively();
        MessageGuard::uninstall();
    }
    void cleanup()
    {
        EVYR_VERIFY_NO_MESSAGES();
    }

    void sharedInstance()
    {
        QPluginLoader first(pluginFile);
        QPluginLoader second(pluginFile);
        for (QPluginLoader *loader : {&first, &second}) {
            // Hints count when the file is loaded, so they are cleared before load(). With the
            // default ones the file would stay mapped after the last unload() and the final check
            // would fail.
            loader->setLoadHints(QLibrary::LoadHints());
            QVERIFY(loader->load());
        }
        QObject *instance = first.instance();
        QVERIFY(instance);
        QCOMPARE(second.instance(), instance);
        EVyrInterface *evyr = qobject_cast<EVyrInterface *>(instance);
        evyr->setVersion("1");
        QVERIFY(evyr->setLanguageChange("en"));
        QCOMPARE(qobject_cast<EVyrInterface *>(second.instance())->getPid(), QStringLiteral("3"));

        // Either loader may create the replacement; the other must then return the same one.
        delete instance;
        EVyrInterface *fresh = qobject_cast<EVyrInterface *>(second.instance());
        QVERIFY(fresh);
        QCOMPARE(first.instance(), second.instance());
        QVERIFY(!fresh->hasAgentInfo());
        QCOMPARE(fresh->getPid(), QString());
        QVERIFY(fresh->setLanguageChange("en"));
        QCOMPARE(fresh->getLinkAddress(EVyrInterface::LinkBuy, QString()),
                 QStringLiteral("https://p.example/b"));
        // Deleted while the file is still mapped, as the destructor is code inside it.
        delete fresh;
        QVERIFY(!first.unload()); // the second loader still holds the file
        // Written as != 0, and as != 1 further down, so that -1 passes on a system that cannot
        // tell.
        QVERIFY(pluginMapped() != 0);
        QVERIFY(second.unload());
        QVERIFY(pluginMapped() != 1);
    }
    void loadCycles_data()
    {
        QTest::addColumn<bool>("preventUnload");
        // QPluginLoader's default keeps the file mapped after unload(); without the hint the
        // file really goes, and its statics start anew on the next load.
        // Once loaded with the default hints the file stays for the life of the process, so
        // that row comes last.
        QTest::newRow("really unloaded") << false;
        QTest::newRow("QPluginLoader's default hints") << true;
    }

    void loadCycles()
    {
        QFETCH(bool, preventUnload);
        const QStringList expected {"1.0.0.0",
                                    "SEO",
                                    "",
                                    "no agent",
                                    "read",
                                    "agent",
                                    "P",
                                    "3",
                                    "",
                                    "",
                                    "https://p.example/b&v=7",
                                    "https://p.example/f&v=7",
                                    "en"};
        qint64 settled = -1;
        for (int round = 0; round < 1000; ++round) {
            QPluginLoader loader(pluginFile);
            if (!preventUnload)
                loader.setLoadHints(QLibrary::LoadHints());
            QVERIFY2(loader.load(), qPrintable(loader.errorString()));
            EVyrInterface *evyr = qobject_cast<EVyrInterface *>(loader.instance());
            QVERIFY(evyr);
            QCOMPARE(answers(evyr), expected);
            delete evyr;
            QVERIFY(loader.unload());
            QVERIFY(!loader.isLoaded());
            if (!preventUnload)
                QVERIFY(pluginMapped() != 1);
            // The first 100 rounds let caches and the allocator settle, so growth is measured over
            // the remaining 900. The limit of 2048 KiB is about 2.3 KiB a round: a leak of 3 KiB a
            // round adds 2700 and fails.
            if (round == 99)
                settled = residentKiB();
        }
        const qint64 grown = residentKiB() - settled;
        if (settled >= 0 && !underAddressSanitizer)
            QVERIFY2(grown < 2048,
                     qPrintable(QStringLiteral("grew by %1 KiB in 900 rounds").arg(grown)));
    }
};

// The test needs an application object for its folder path but no window system.
QTEST_GUILESS_MAIN(TestPluginLifeCycle)
#include "tst_evyrpluginlifecycle.moc"
