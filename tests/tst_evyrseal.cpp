// The signature seal read on any system: each agent file against the hashes that
// Contents/_CodeSignature/CodeResources lists, written by the test as Apple writes it.
#include "evyrseal.h"

#include "agentfixture.h"
#include "moduletest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

QByteArray entry(const QString &path, const QByteArray &content, bool files2, bool optional)
{
    const QByteArray hash = QCryptographicHash::hash(
        content, files2 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1);
    const QByteArray key = "<key>" + path.toUtf8() + "</key>";
    if (!files2)
        return key + "<data>" + hash.toBase64() + "</data>"; // the old form: the hash itself
    return key + "<dict><key>hash2</key><data>" + hash.toBase64()
        + "</data>" + (optional ? "<key>optional</key><true/>" : "") + "</dict>";
}

} // namespace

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
        QTest::newRow("missing, optional") << "files2"
                                           << "en" << agent << QByteArray() << "missing" << true
                                           << false;
        QTest::newRow("unsigned") << "none"
                                  << "en" << QByteArray() << agent << "unsigned" << false << false;
        QTest::newRow("files only, sealed") << "files"
                                            << "en" << agent << agent << "sealed" << false << false;
        QTest::newRow("files only, modified") << "files"
                                              << "en" << agent << other << "modified" << false << true;
        QTest::newRow("a non-ASCII folder")
            << "files2" << QString::fromUtf8("pt-Br\xc3\xa9sil") << agent << other << "modified" << false << true;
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
            const QByteArray listed =
                sealed.isEmpty() ? QByteArray() : entry(relative, sealed, files2, optional);
            const QByteArray rules =
                "<key>rules2</key><dict><key>^Resources/</key><true/>"
                "<key>^Resources/.*\\.lproj/locversion.plist$</key>"
                "<dict><key>omit</key><true/><key>weight</key><real>1100</real></dict></dict>";
            QVERIFY(QDir().mkpath(contents + "/_CodeSignature"));
            QVERIFY(!writeFile("X.app/Contents/_CodeSignature/CodeResources",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                               "<dict><key>"
                                   + QByteArray(files2 ? "files2" : "files") + "</key><dict>"
                                   + listed + "</dict>" + rules + "</dict></plist>\n")
                         .isEmpty());
        }
        const EVyrSeal seal = EVyrSeal::ofResources(resources);
        QCOMPARE(seal.isSigned(), lists != "none");
        QCOMPARE(EVyrSeal::stateName(seal.stateOf(path)), state);
        QCOMPARE(seal.breaks(path), breaks);
        QCOMPARE(seal.listedFiles(),
                 sealed.isEmpty() ? QStringList() : QStringList {QFileInfo(path).absoluteFilePath()});
    }
};

QTEST_GUILESS_MAIN(TestSeal)
#include "tst_evyrseal.moc"
