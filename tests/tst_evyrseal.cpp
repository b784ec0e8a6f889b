// The signature seal read on any system: each agent file against the hashes that
// Contents/_CodeSignature/CodeResources lists, written by the test as Apple writes it.
#include "evyrseal.h"

#include "agentfixture.h"
#include "moduletest.h"
#include "sealfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

class TestSeal : public ModuleTest
{
    Q_OBJECT

private Q_SLOTS:
    void states_data()
    {
        QTest::addColumn<QString>("lists"); // "files2", "files" or "none" (no seal at all)
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("sealed"); // the content the seal lists; empty: not listed
        QTest::addColumn<QByteArray>("onDisk"); // empty: no file
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("optional"); // the entry is marked optional
        QTest::addColumn<bool>("breaks"); // as codesign --verify would fail
        const QByteArray agent = "\"HasAgent\" = \"1\";\n";
        const QByteArray other = "\"HasAgent\" = \"1\";\n\"pid\" = \"7\";\n";
        QTest::newRow("sealed") << "files2"
                                << "en" << agent << agent << "sealed" << false << false;
        QTest::newRow("modified") << "files2"
                                  << "en" << agent << other << "modified" << false << true;
        QTest::newRow("added") << "files2"
                               << "en" << QByteArray() << agent << "added" << false << true;
        QTest::newRow("missing") << "files2"
                                 << "en" << agent << QByteArray() << "missing" << false << true;
        QTest::newRow("missing, optional")
            << "files2"
            << "en" << agent << QByteArray() << "missing" << true << false;
        QTest::newRow("unsigned") << "none"
                                  << "en" << QByteArray() << agent << "unsigned" << false << false;
        QTest::newRow("files only, sealed") << "files"
                                            << "en" << agent << agent << "sealed" << false << false;
        QTest::newRow("files only, modified")
            << "files"
            << "en" << agent << other << "modified" << false << true;
        QTest::newRow("a non-ASCII folder") << "files2" << QString::fromUtf8("pt-Br\xc3\xa9sil")
                                            << agent << other << "modified" << false << true;
    }

    void states()
    {
        QFETCH(QString, lists);
        QFETCH(QString, folder);
        QFETCH(QByteArray, sealed);
        QFETCH(QByteArray, onDisk);
        QFETCH(QString, state);
        QFETCH(bool, optional);
        QFETCH(bool, breaks);
        const QString contents = dir->filePath("X.app/Contents");
        const QString resources = contents + "/Resources";
        const QString path = AgentFixture::agentFile(resources, folder);
        QVERIFY(QDir().mkpath(resources + '/' + folder + ".lproj"));
        if (!onDisk.isEmpty())
            QVERIFY(AgentFixture::write(resources, folder, onDisk));
        if (lists != "none") {
            const QString relative = "Resources/" + folder + ".lproj/InfoPlist.strings";
            const bool files2 = lists == "files2";
            const QByteArray listed = sealed.isEmpty()
                ? QByteArray()
                : SealFixture::entry(relative, sealed, files2, optional);
            QVERIFY(SealFixture::write(contents, listed, files2));
        }
        const EVyrSeal seal = EVyrSeal::ofResources(resources);
        QCOMPARE(seal.isSigned(), lists != "none");
        QCOMPARE(EVyrSeal::stateName(seal.stateOf(path)), state);
        QCOMPARE(seal.breaks(path), breaks);
        QCOMPARE(seal.listedFiles(),
                 sealed.isEmpty() ? QStringList()
                                  : QStringList {QFileInfo(path).absoluteFilePath()});
    }

    // The agent files that break a seal: those of the folders on disk and those the seal lists
    // in a folder since removed, a gone one only when not optional.
    void brokenAgentFiles_data()
    {
        QTest::addColumn<bool>("optional");
        QTest::addColumn<QStringList>("broken"); // "folder state"
        QTest::newRow("entries not optional")
            << false << QStringList {"de.lproj missing", "en.lproj modified", "fr.lproj added"};
        QTest::newRow("entries optional")
            << true << QStringList {"en.lproj modified", "fr.lproj added"};
    }

    void brokenAgentFiles()
    {
        QFETCH(bool, optional);
        QFETCH(QStringList, broken);
        const QString contents = dir->filePath("X.app/Contents");
        const QString resources = contents + "/Resources";
        for (const char *folder : {"en", "de", "ja"})
            QVERIFY(AgentFixture::write(resources, folder, "\"HasAgent\" = \"1\";\n"));
        QVERIFY(SealFixture::sealAgentFiles(contents, {"en", "de", "ja"}, optional));
        QVERIFY(QDir(resources + "/de.lproj").removeRecursively());
        QVERIFY(AgentFixture::write(resources, "en", "\"HasAgent\" = \"0\";\n"));
        QVERIFY(AgentFixture::write(resources, "fr", "\"HasAgent\" = \"1\";\n"));
        QStringList found;
        for (const auto &file : EVyrSeal::ofResources(resources).brokenAgentFiles(resources))
            found << QFileInfo(file.first).dir().dirName() + ' ' + EVyrSeal::stateName(file.second);
        QCOMPARE(found, broken);
    }

    // A seal nested tens of thousands of levels deep (no codesign writes one) overflowed the
    // stack in libplist's reader; it is now not read, and so seals nothing.
    void deepSeal()
    {
        const QString contents = dir->filePath("X.app/Contents");
        const QString resources = contents + "/Resources";
        QVERIFY(AgentFixture::write(resources, "en", "\"HasAgent\" = \"1\";\n"));
        QVERIFY(QDir().mkpath(contents + "/_CodeSignature"));
        QFile file(contents + "/_CodeSignature/CodeResources");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>files2</key><dict/><key>x</key>"
                   + QByteArray("<array>").repeated(30000) + QByteArray("</array>").repeated(30000)
                   + "</dict></plist>\n");
        file.close();
        const EVyrSeal seal = EVyrSeal::ofResources(resources);
        QVERIFY(!seal.isSigned());
        QCOMPARE(EVyrSeal::stateName(seal.stateOf(AgentFixture::agentFile(resources, "en"))),
                 QStringLiteral("unsigned"));
    }
};

QTEST_GUILESS_MAIN(TestSeal)
#include "tst_evyrseal.moc"
