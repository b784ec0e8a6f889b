// The plugin as a host sees it: loaded with QPluginLoader from the built file, cast through
// the interface identifier, reading the bundle the test executable sits in.
#include "evyrinterface.h"

#include "agentfixture.h"
#include "messageguard.h"
#include "urlrecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QMetaEnum>
#include <QPluginLoader>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QtPlugin>

class TestPlugin : public QObject
{
    Q_OBJECT

private:
    // Shared by the slots. A second QPluginLoader on this path works on the same library, which
    // instanceLifeCycle() relies on.
    QPluginLoader loader {QStringLiteral(EVYR_PLUGIN_FILE)};

    // The executable lies in PluginHost.app/Contents/MacOS; the plugin reads ../Resources.
    static QString resources()
    {
        // Worked out on each call, as applicationDirPath() needs a running application object.
        return QCoreApplication::applicationDirPath() + QLatin1String("/../Resources");
    }

    // Asks the loader anew instead of keeping a pointer: instance() creates an object when the
    // last one was deleted, so a stored pointer would dangle after instanceLifeCycle(). Gives null
    // when the cast fails.
    EVyrInterface *plugin() { return qobject_cast<EVyrInterface *>(loader.instance()); }

    // The two ids differ, 200 and 201, so a getter that mixes them up shows. BuyURL already has a
    // query and InstallURL has none, which covers both forms for the version suffix. No address is
    // given for LinkUpdated; forwards() and jumpLinkAddress() need that gap to see an empty
    // result.
    static QByteArray fullAgentFile()
    {
        return "/* The agent of this bundle. */\n"
               "\"HasAgent\" = \"1\";\n"
               "\"ChannelString\" = \"Partner\";\n"
               "\"MainPid\" = \"200\";\n"
               "\"pid\" = \"201\";\n"
               "\"HomeString\" = \"https://partner.example/\";\n"
               "\"InstallURL\" = \"https://partner.example/installed\";\n"
               "\"BuyURL\" = \"https://partner.example/buy?p=1\";\n"
               "\"PrivacyPolicyURL\" = \"https://partner.example/privacy\";\n"
               "\"Forum\" = \"https://partner.example/forum\";\n";
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Installed before load(), so it is already in place while the plugin's static
        // initialisers run.
        MessageGuard::install();
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    }
    void cleanupTestCase()
    {
        // QPluginLoader does not delete the root object when it is itself destroyed, so it is
        // deleted here, while the plugin's code is still loaded.
        delete loader.instance();
        MessageGuard::uninstall();
    }
    // removeRecursively() also returns true for a folder that does not exist. Clearing again
    // before each slot keeps files left by an interrupted cleanup out of the next language list.
    void init() { QVERIFY(QDir(resources()).removeRecursively()); }
    void cleanup()
    {
        EVYR_VERIFY_NO_MESSAGES();
        QDir(resources()).removeRecursively();
    }

    void metaData()
    {
        const QJsonObject metaData = loader.metaData();
        QCOMPARE(metaData.value(QLatin1String("IID")).toString(),
                 QStringLiteral("Plugin.PublicLibrary.Module.EVyrPlugin"));
        QCOMPARE(metaData.value(QLatin1String("className")).toString(),
                 QStringLiteral("EVyrPlugin"));
        QCOMPARE(metaData.value(QLatin1String("MetaData")).toObject(),
                 (QJsonObject {{QStringLiteral("Keys"), QJsonArray()}}));
        // The default is true, so a missing debug key fails as well as a debug build of the
        // plugin. The version check below masks off the patch number: 0x050f02 becomes 0x050f00.
        QCOMPARE(metaData.value(QLatin1String("debug")).toBool(true), false);
        // The major and minor version of the Qt it was built with: 5.15 for the contract build.
        QCOMPARE(metaData.value(QLatin1String("version")).toInt(), int(QT_VERSION & 0xffff00));
    }

    // The metadata as moc encodes it (CBOR): identifier, class name and the user metadata.
    static QByteArray metaDataPayload()
    {
        // The last byte is the length of the string that follows: 0x26 is 38, the characters in
        // the identifier. A renamed identifier needs a new length here and a new total in
        // metaDataRecord().
        QByteArray payload = QByteArray::fromHex("bf027826");
        payload += "Plugin.PublicLibrary.Module.EVyrPlugin";
        // Short strings carry their length in the low five bits of the type byte, so 0x6a
        // announces 10 characters, as 0x64 does 4 for Keys.
        payload += QByteArray::fromHex("036a");
        payload += "EVyrPlugin";
        payload += QByteArray::fromHex("04a164");
        payload += "Keys";
        payload += QByteArray::fromHex("80ff");
        return payload;
    }

    void metaDataRecord()
    {
        QLibrary library(QStringLiteral(EVYR_PLUGIN_FILE));
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        // The contract build's record: 79 bytes, the same pointer on every call.
        using Query = const char *(*)();
        // The cast is unchecked, so the Query type has to match the signature that Qt gives this
        // function.
        const auto query = reinterpret_cast<Query>(library.resolve("qt_plugin_query_metadata"));
        QVERIFY2(query, qPrintable(library.errorString()));

        const QByteArray expected =
            QByteArray("QTMETADATA !") + QByteArray::fromHex("00050f00") + metaDataPayload();
        // 12 bytes of marker, 4 of header and 63 of payload. The size is pinned because the reads
        // below take 79 bytes from a bare pointer that carries no length.
        QCOMPARE(expected.size(), 79);

        const char *record = query();
        QCOMPARE(QByteArray(record, 79), expected);
        QCOMPARE(query(), record);
        QCOMPARE(QByteArray(query(), 79), expected);
#else
        // Qt 6: a header (format version 1, the Qt major and minor version, the architecture
        // requirements) before the same payload, which the file may pad.
        using Query = QPluginMetaData (*)();
        const auto query = reinterpret_cast<Query>(library.resolve("qt_plugin_query_metadata_v2"));
        QVERIFY2(query, qPrintable(library.errorString()));
        const QPluginMetaData record = query();
        const QByteArray bytes(static_cast<const char *>(record.data), qsizetype(record.size));
        // Byte 3, the architecture requirements, is left out of the comparison, so the payload is
        // read from offset 4.
        QCOMPARE(bytes.left(3),
                 QByteArray::fromHex("01") + char(QT_VERSION_MAJOR) + char(QT_VERSION_MINOR));
        const QByteArray payload = metaDataPayload();
        QCOMPARE(bytes.mid(4, payload.size()), payload);
        // Only alignment padding after it.
        QCOMPARE(bytes.mid(4 + payload.size()), QByteArray(bytes.size() - 4 - payload.size(), 0));
#endif
    }

    // A host reads the metadata from the file before it loads anything.
    void metaDataFromFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Another path, so that the copy is a library of its own to the loader.
        const QString copy = dir.filePath(QFileInfo(QStringLiteral(EVYR_PLUGIN_FILE)).fileName());
        QVERIFY(QFile::copy(QStringLiteral(EVYR_PLUGIN_FILE), copy));
        QPluginLoader reader(copy);
        QCOMPARE(reader.metaData().value(QLatin1String("IID")).toString(),
                 QStringLiteral("Plugin.PublicLibrary.Module.EVyrPlugin"));
        QCOMPARE(reader.metaData().value(QLatin1String("className")).toString(),
                 QStringLiteral("EVyrPlugin"));
        // Reading metaData() must not have loaded the copy. The original path would not do for
        // this check, as initTestCase() has already loaded it.
        QVERIFY(!reader.isLoaded());
    }

    void metaCast_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("class name") << QByteArray("EVyrPlugin") << true;
        QTest::newRow("interface identifier")
            << QByteArray("Plugin.PublicLibrary.Module.EVyr") << true;
        QTest::newRow("interface class") << QByteArray("EVyrInterface") << true;
        QTest::newRow("QObject") << QByteArray("QObject") << true;
        QTest::newRow("plugin identifier")
            << QByteArray("Plugin.PublicLibrary.Module.EVyrPlugin") << false;
        QTest::newRow("class name, other case") << QByteArray("evyrplugin") << false;
        QTest::newRow("interface identifier, other case")
            << QByteArray("plugin.publiclibrary.module.evyr") << false;
        QTest::newRow("interface class, other case") << QByteArray("EVYRINTERFACE") << false;
        // An empty name, distinct from the null pointer that metaCast() passes on its own.
        QTest::newRow("empty") << QByteArray("") << false;
    }

    void metaCast()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, accepted);
        QObject *instance = loader.instance();
        QVERIFY(instance);
        // Accepted names must give back the very address of the object. That holds for the
        // interface too, since it is itself a QObject in a single line of inheritance.
        QCOMPARE(instance->qt_metacast(name.constData()), accepted ? instance : nullptr);
        QCOMPARE(instance->qt_metacast(nullptr), nullptr);
    }

    void metaObjects()
    {
        QObject *instance = loader.instance();
        EVyrInterface *evyr = qobject_cast<EVyrInterface *>(instance);
        QVERIFY(evyr);
        QCOMPARE(static_cast<QObject *>(evyr), instance);

        const QMetaObject *pluginMeta = instance->metaObject();
        const QMetaObject *interfaceMeta = pluginMeta->superClass();
        QCOMPARE(pluginMeta->className(), "EVyrPlugin");
        QVERIFY(interfaceMeta);
        QCOMPARE(interfaceMeta->className(), "EVyrInterface");
        QCOMPARE(interfaceMeta->superClass(), &QObject::staticMetaObject);
        for (const QMetaObject *meta : {pluginMeta, interfaceMeta}) {
            // These counts include inherited members, so equality with QObject means that neither
            // class adds a signal, slot, invokable method or property.
            QCOMPARE(meta->methodCount(), QObject::staticMetaObject.methodCount());
            QCOMPARE(meta->propertyCount(), QObject::staticMetaObject.propertyCount());
            QCOMPARE(meta->classInfoCount(), 0);
            QCOMPARE(meta->enumeratorCount(), 1);
        }
        QCOMPARE(pluginMeta->enumeratorOffset(), 1); // LinkType is the superclass's

        const QMetaEnum linkType =
            pluginMeta->enumerator(pluginMeta->indexOfEnumerator("LinkType"));
        QVERIFY(linkType.isValid());
        QCOMPARE(linkType.scope(), "EVyrInterface");
        QVERIFY(!linkType.isFlag());
        QVERIFY(!linkType.isScoped());
        // In order from the value -1, so index i stands for value i - 1: LinkBuy at index 5 is 4
        // and LinkCount at index 16 is 15. A new kind put in the middle would shift the later
        // numbers for hosts already built.
        const char *const keys[] = {"LinkNone",           "LinkInstalled",     "LinkUpdated",
                                    "LinkSiteHome",       "LinkProductHome",   "LinkBuy",
                                    "LinkThanksRegister", "LinkProductGuide",  "LinkSupport",
                                    "LinkCustomerCenter", "LinkRegisterQuery", "LinkOrderFaq",
                                    "LinkAccountCenter",  "LinkTermsService",  "LinkPrivacyPolicy",
                                    "LinkOther",          "LinkCount"};
        QCOMPARE(linkType.keyCount(), 17);
        for (int i = 0; i < 17; ++i) {
            QCOMPARE(linkType.key(i), keys[i]);
            QCOMPARE(linkType.value(i), i - 1);
            QCOMPARE(linkType.keyToValue(keys[i]), i - 1);
            QCOMPARE(linkType.valueToKey(i - 1), keys[i]);
        }
        // The names the tools print are the meta-object's.
        for (int kind = EVyrLinkKinds::Installed; kind < EVyrLinkKinds::Count; ++kind)
            QCOMPARE(EVyrLinkKinds::name(kind), linkType.valueToKey(kind));
        // None and Count are bounds, not kinds, and must have no name; the loop above stops before
        // Count.
        QVERIFY(!EVyrLinkKinds::name(EVyrLinkKinds::None));
        QVERIFY(!EVyrLinkKinds::name(EVyrLinkKinds::Count));
    }

    void instanceLifeCycle()
    {
        QObject *first = loader.instance();
        QVERIFY(first);
        QCOMPARE(loader.instance(), first);
        QPluginLoader second {QStringLiteral(EVYR_PLUGIN_FILE)};
        QCOMPARE(second.instance(), first);

        QVERIFY(AgentFixture::write(resources(), QStringLiteral("en"), fullAgentFile()));
        EVyrInterface *evyr = plugin();
        // Fills the instance with a version and agent data, so the checks after the delete can
        // tell a new object from kept state.
        evyr->setVersion(QStringLiteral("4.2"));
        QVERIFY(evyr->setLanguageChange(QStringLiteral("en")));
        QVERIFY(evyr->getLinkAddress(EVyrInterface::LinkBuy, QString())
                    .endsWith(QLatin1String("&v=4.2")));

        // QPointer turns null when its object is destroyed, so the delete is seen without touching
        // the freed pointer.
        QPointer<QObject> watch(first);
        delete first;
        QVERIFY(watch.isNull());

        // A fresh instance with a fresh dealer: no agent data, no version.
        EVyrInterface *fresh = plugin();
        // The plugin is still loaded; instance() finds its object gone and builds another. The
        // English file is still on disk, yet its data must not show before setLanguageChange().
        QVERIFY(fresh);
        QCOMPARE(second.instance(), static_cast<QObject *>(fresh));
        QVERIFY(!fresh->hasAgentInfo());
        QCOMPARE(fresh->getChannel(), QStringLiteral("SEO"));
        QCOMPARE(fresh->getPid(), QString());
        QCOMPARE(fresh->getMainPID(), QString());
        QCOMPARE(fresh->getHomeAddressForAboutShow(), QString());
        QCOMPARE(fresh->getLinkAddress(EVyrInterface::LinkBuy, QString()), QString());
        QVERIFY(fresh->setLanguageChange(QStringLiteral("en")));
        // With no version set the address comes back as written, without a &v= part.
        QCOMPARE(fresh->getLinkAddress(EVyrInterface::LinkBuy, QString()),
                 QStringLiteral("https://partner.example/buy?p=1"));
    }

    void version()
    {
        EVyrInterface *evyr = plugin();
        QCOMPARE(evyr->getVersion(), QStringLiteral("1.0.0.0"));
        // setVersion() supplies the version added to the links; getVersion() must not follow it.
        evyr->setVersion(QStringLiteral("9.9"));
        QCOMPARE(evyr->getVersion(), QStringLiteral("1.0.0.0"));
        evyr->setVersion(QString());
        QCOMPARE(evyr->getVersion(), QStringLiteral("1.0.0.0"));
    }

    void forwards()
    {
        QVERIFY(AgentFixture::write(resources(), QStringLiteral("en"), fullAgentFile()));
        QVERIFY(
            AgentFixture::write(resources(), QStringLiteral("zh-Hans"), "\"pid\" = \"300\";\n"));
        QVERIFY(AgentFixture::write(resources(), QStringLiteral("ja"), QByteArray()));
        EVyrInterface *evyr = plugin();
        evyr->setVersion(QStringLiteral("2.5"));

        // The folders zh-Hans and ja are reported as cn and jp, and ja is listed although it was
        // written with no content. The order expected is that of the short codes; by folder name
        // cn would come last.
        QCOMPARE(evyr->getLanguageList(),
                 (QStringList {QStringLiteral("cn"), QStringLiteral("en"), QStringLiteral("jp")}));
        QVERIFY(evyr->setLanguageChange(QStringLiteral("en")));
        QVERIFY(evyr->hasAgentInfo());
        QCOMPARE(evyr->getChannel(), QStringLiteral("Partner"));
        QCOMPARE(evyr->getMainPID(), QStringLiteral("200"));
        QCOMPARE(evyr->getPid(), QStringLiteral("201"));
        QCOMPARE(evyr->getHomeAddressForAboutShow(), QStringLiteral("https://partner.example/"));
        QCOMPARE(evyr->getLinkAddress(EVyrInterface::LinkInstalled, QString()),
                 QStringLiteral("https://partner.example/installed&v=2.5"));
        // LinkBuy takes its address from BuyURL and ignores the name Forum, which LinkOther uses
        // further down as the key to look up.
        QCOMPARE(evyr->getLinkAddress(EVyrInterface::LinkBuy, QStringLiteral("Forum")),
                 QStringLiteral("https://partner.example/buy?p=1&v=2.5"));
        QCOMPARE(evyr->getLinkAddress(EVyrInterface::LinkPrivacyPolicy, QString()),
                 QStringLiteral("https://partner.example/privacy&v=2.5"));
        QCOMPARE(evyr->getLinkAddress(EVyrInterface::LinkOther, QStringLiteral("Forum")),
                 QStringLiteral("https://partner.example/forum&v=2.5"));
        // No entry in the file means an empty string, not a bare &v=2.5.
        QCOMPARE(evyr->getLinkAddress(EVyrInterface::LinkUpdated, QString()), QString());
        // -1 and 15 are LinkNone and LinkCount; 99 and -7 lie outside the enum and must give an
        // empty string as well.
        for (int type : {-1, 15, 99, -7})
            QCOMPARE(evyr->getLinkAddress(EVyrInterface::LinkType(type), QString()), QString());

        // Another language: the channel stays, the rest follows the new file.
        QVERIFY(evyr->setLanguageChange(QStringLiteral("cn")));
        QVERIFY(!evyr->hasAgentInfo());
        QCOMPARE(evyr->getPid(), QStringLiteral("300"));
        QCOMPARE(evyr->getChannel(), QStringLiteral("Partner"));
        // No de folder was written. The call fails and still drops the cn data, so the old pid
        // must not linger.
        QVERIFY(!evyr->setLanguageChange(QStringLiteral("de")));
        QCOMPARE(evyr->getPid(), QString());
        QCOMPARE(evyr->getLinkAddress(EVyrInterface::LinkBuy, QString()), QString());
    }

    void jumpLinkAddress()
    {
        QVERIFY(AgentFixture::write(resources(), QStringLiteral("en"), fullAgentFile()));
        EVyrInterface *evyr = plugin();
        evyr->setVersion(QStringLiteral("2.5"));
        QVERIFY(evyr->setLanguageChange(QStringLiteral("en")));

        UrlRecorder desktop({QStringLiteral("https"), QStringLiteral("http"), QString()});
        evyr->jumpLinkAddress(EVyrInterface::LinkBuy, QString());
        evyr->jumpLinkAddress(EVyrInterface::LinkOther, QStringLiteral("Forum"));
        QCOMPARE(desktop.opened,
                 (QList<QUrl> {QUrl(QStringLiteral("https://partner.example/buy?p=1&v=2.5")),
                               QUrl(QStringLiteral("https://partner.example/forum&v=2.5"))}));
        desktop.opened.clear();
        // LinkUpdated and Nope have no entry in the file, and LinkNone and LinkCount are no kinds.
        // An empty list proves that not even an empty QUrl was opened.
        evyr->jumpLinkAddress(EVyrInterface::LinkUpdated, QString());
        evyr->jumpLinkAddress(EVyrInterface::LinkNone, QString());
        evyr->jumpLinkAddress(EVyrInterface::LinkCount, QString());
        evyr->jumpLinkAddress(EVyrInterface::LinkOther, QStringLiteral("Nope"));
        QCOMPARE(desktop.opened, QList<QUrl>());
    }

    // A bundle whose agent file holds other addresses than web ones gets nothing opened, with
    // a handler for each of their schemes; the host still reads each address as written.
    void jumpLinkAddressOpensWebAddressesOnly()
    {
        QVERIFY(AgentFixture::write(
            resources(), QStringLiteral("en"),
            "\"HasAgent\" = \"1\";\n\"BuyURL\" = \"file:///etc/passwd\";\n"
            "\"HelpOnlineURL\" = \"/Applications/Calculator.app\";\n"
            "\"Run\" = \"x-evil://run?cmd=1\";\n\"Web\" = \"https://a.example/\";\n"));
        EVyrInterface *evyr = plugin();
        // The instance is shared and may still hold 2.5 from an earlier slot, which would add
        // &v=2.5 to the addresses below.
        evyr->setVersion(QString());
        QVERIFY(evyr->setLanguageChange(QStringLiteral("en")));
        // The web-only rule belongs to jumpLinkAddress(); getLinkAddress() must pass a file
        // address through.
        QCOMPARE(evyr->getLinkAddress(EVyrInterface::LinkBuy, QString()),
                 QStringLiteral("file:///etc/passwd"));

        UrlRecorder desktop({QStringLiteral("https"), QStringLiteral("http"),
                             QStringLiteral("file"), QStringLiteral("x-evil"), QString()});
        evyr->jumpLinkAddress(EVyrInterface::LinkBuy, QString());
        evyr->jumpLinkAddress(EVyrInterface::LinkSupport, QString());
        evyr->jumpLinkAddress(EVyrInterface::LinkOther, QStringLiteral("Run"));
        // The web address comes last, so its arrival shows that the recorder was working while the
        // three calls before it left nothing.
        evyr->jumpLinkAddress(EVyrInterface::LinkOther, QStringLiteral("Web"));
        QCOMPARE(desktop.opened, (QList<QUrl> {QUrl(QStringLiteral("https://a.example/"))}));
    }

    // An address with a user or password part opens another host than it seems to: nothing
    // opens, and the host still reads each address as written, "&v=" and all.
    void jumpLinkAddressRefusesUserParts_data()
    {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("opens");
        QTest::newRow("a web address")
            << QByteArray("https://partner.example.com/") << "2.5" << true;
        QTest::newRow("a user part")
            << QByteArray("https://partner.example.com@evil.example/") << "2.5" << false;
        QTest::newRow("a password part")
            << QByteArray("http://partner.example.com:x@evil.example/") << "" << false;
        QTest::newRow("no path: the version makes a user part")
            << QByteArray("https://partner.example.com") << "@evil.example" << false;
    }

    void jumpLinkAddressRefusesUserParts()
    {
        QFETCH(QByteArray, link);
        QFETCH(QString, version);
        QFETCH(bool, opens);
        QVERIFY(AgentFixture::write(resources(), QStringLiteral("en"),
                                    "\"HasAgent\" = \"1\";\n\"BuyURL\" = \"" + link + "\";\n"));
        EVyrInterface *evyr = plugin();
        evyr->setVersion(version);
        QVERIFY(evyr->setLanguageChange(QStringLiteral("en")));
        const QString address = QString::fromUtf8(link)
            + (version.isEmpty() ? QString() : QLatin1String("&v=") + version);
        QCOMPARE(evyr->getLinkAddress(EVyrInterface::LinkBuy, QString()), address);
        UrlRecorder desktop({QStringLiteral("https"), QStringLiteral("http"), QString()});
        evyr->jumpLinkAddress(EVyrInterface::LinkBuy, QString());
        QCOMPARE(desktop.opened,
                 opens ? QList<QUrl> {QUrl(address, QUrl::TolerantMode)} : QList<QUrl>());
    }
};

// The application object is made before the test object; resources() needs it for the executable's
// folder.
QTEST_MAIN(TestPlugin)
#include "tst_evyrplugin.moc"
