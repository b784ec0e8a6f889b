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

// Builds small app bundles in the test's folder, writes a seal for them with SealFixture, and
// compares what EVyrSeal then finds with what the data rows expect. The order matters throughout:
// files first, then the seal over their content, then the change, and only then
// EVyrSeal::ofResources(), which is handed the Resources folder although the seal lies beside it
// in _CodeSignature. The tests go from one agent file's state, to the agent files that break a
// seal, to the files of a whole bundle, and end with a seal that is not read. States are compared
// by their stateName() text, so a failing row shows words.
class TestSeal : public ModuleTest
{
    Q_OBJECT

    // Writes a file of the test's folder, making its folders.
    bool put(const QString &name, const QByteArray &content)
    {
        // mkpath() also succeeds where the folder already stands, so files can share a folder. The
        // && keeps writeFile() from running without its folder, and an empty result from
        // writeFile() counts as failure.
        return QDir().mkpath(QFileInfo(dir->filePath(name)).absolutePath())
            && !writeFile(name, content).isEmpty();
    }

private Q_SLOTS:
    void states_data()
    {
        // The rows pair a listed content with a content on disk, and the state follows from the
        // two: equal is sealed, different is modified, only on disk is added, only listed is
        // missing.
        QTest::addColumn<QString>("lists"); // "files2", "files" or "none" (no seal at all)
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("sealed"); // the content the seal lists; empty: not listed
        QTest::addColumn<QByteArray>("onDisk"); // empty: no file
        QTest::addColumn<QString>("state");
        // Separate from the state: a file gone from an optional entry is still called missing, but
        // breaks() is false for it.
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
        // With no seal at all the file is unsigned and breaks nothing, where the same file beside
        // a seal that does not list it is added and does break.
        QTest::newRow("unsigned") << "none"
                                  << "en" << QByteArray() << agent << "unsigned" << false << false;
        QTest::newRow("files only, sealed") << "files"
                                            << "en" << agent << agent << "sealed" << false << false;
        QTest::newRow("files only, modified")
            << "files"
            << "en" << agent << other << "modified" << false << true;
        // Expecting "modified" shows that the entry was found under its non-ASCII name; a lookup
        // that failed to match the name would give "added" instead.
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
        // The folder is made even for rows without a file, so that "missing" means a file gone
        // from a folder that still exists. brokenAgentFiles() takes the case of the folder gone
        // too.
        QVERIFY(QDir().mkpath(resources + '/' + folder + ".lproj"));
        if (!onDisk.isEmpty())
            QVERIFY(AgentFixture::write(resources, folder, onDisk));
        if (lists != "none") {
            const QString relative = "Resources/" + folder + ".lproj/InfoPlist.strings";
            const bool files2 = lists == "files2";
            // With nothing listed the seal is still written, only without an entry. That is what
            // tells the "added" row (signed, file not listed) from the "unsigned" one (no seal
            // file).
            const QByteArray listed = sealed.isEmpty()
                ? QByteArray()
                : SealFixture::entry(relative, sealed, files2, optional);
            QVERIFY(SealFixture::write(contents, listed, files2));
        }
        const EVyrSeal seal = EVyrSeal::ofResources(resources);
        // Being signed depends on the seal alone and not on what it lists: the "added" row has an
        // empty listing and must still count as signed.
        QCOMPARE(seal.isSigned(), lists != "none");
        QCOMPARE(EVyrSeal::stateName(seal.stateOf(path)), state);
        QCOMPARE(seal.breaks(path), breaks);
        // The listing comes from the seal and not from the disk, so the two "missing" rows expect
        // the path here as well. Paths are compared in absolute form.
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
        // The expected lists are in folder order, with the removed de between the others and not
        // put at the end. The unchanged ja must not appear.
        QTest::newRow("entries not optional")
            << false << QStringList {"de.lproj missing", "en.lproj modified", "fr.lproj added"};
        // Optional excuses only absence: de drops out of the list, while the changed en stays in
        // it although its entry is optional too.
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
        // Sealed before the three changes below, so the hashes are those of the first contents: de
        // then goes, en differs from its hash, and fr comes without an entry.
        QVERIFY(SealFixture::sealAgentFiles(contents, {"en", "de", "ja"}, optional));
        QVERIFY(QDir(resources + "/de.lproj").removeRecursively());
        QVERIFY(AgentFixture::write(resources, "en", "\"HasAgent\" = \"0\";\n"));
        QVERIFY(AgentFixture::write(resources, "fr", "\"HasAgent\" = \"1\";\n"));
        QStringList found;
        // Only the folder's name is kept from the path, as the file name is the same for each:
        // .../de.lproj/InfoPlist.strings with its state becomes "de.lproj missing".
        for (const auto &file : EVyrSeal::ofResources(resources).brokenAgentFiles(resources))
            found << QFileInfo(file.first).dir().dirName() + ' ' + EVyrSeal::stateName(file.second);
        QCOMPARE(found, broken);
    }

    // The whole seal as codesign --verify checks it, on an app sealed the way codesign seals
    // one: every file it lists (files2 and files) with its hash, a link with its target,
    // nested code present, an optional one perhaps gone; no file the rules seal and the seal
    // does not list; nothing in the bundle's root. What the seal leaves out may change.
    void wholeSeal_data()
    {
        // A verb and a path relative to Contents, parted by the first space; wholeSeal() carries
        // it out after sealing. An empty string matches no verb and leaves the bundle as sealed.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("files"); // the older files listing too
        QTest::addColumn<QStringList>("broken"); // "state path" (relative to X.app)
        QTest::newRow("as sealed") << "" << true << QStringList();
        QTest::newRow("a resource changed")
            << "change Resources/icon.icns" << false
            << QStringList {"modified Contents/Resources/icon.icns"};
        // With both listings written the file fails its hash in each, yet the expected list holds
        // it once.
        QTest::newRow("a strings file changed, listed twice, said once")
            << "change Resources/de.lproj/Other.strings" << true
            << QStringList {"modified Contents/Resources/de.lproj/Other.strings"};
        QTest::newRow("a resource gone") << "remove Resources/icon.icns" << true
                                         << QStringList {"missing Contents/Resources/icon.icns"};
        // wholeSeal() marks only the en.lproj entry as optional, so what excuses this absence is
        // the rule for the folder and not a mark on the entry.
        QTest::newRow("a strings file gone, optional by its folder's rule")
            << "remove Resources/de.lproj/Other.strings" << false << QStringList();
        QTest::newRow("an optional file gone")
            << "remove Resources/en.lproj/InfoPlist.strings" << true << QStringList();
        QTest::newRow("a resource added")
            << "add Resources/new.txt" << true << QStringList {"added Contents/Resources/new.txt"};
        QTest::newRow("a file added outside Resources")
            << "add Library/extra" << false << QStringList {"added Contents/Library/extra"};
        // On disk and in no listing, like new.txt above, but expected to pass, because the seal's
        // rules leave this name out.
        QTest::newRow("a file the rules omit")
            << "add Resources/en.lproj/locversion.plist" << true << QStringList();
        QTest::newRow("Info.plist, which the code directory covers")
            << "change Info.plist" << true << QStringList();
        QTest::newRow("the main executable") << "change MacOS/Reader" << true << QStringList();
        QTest::newRow("a stapled ticket") << "add CodeResources" << true << QStringList();
        QTest::newRow("a link pointed elsewhere")
            << "relink Resources/current" << false
            << QStringList {"modified Contents/Resources/current"};
        // The outer seal asks only that the framework is there; what lies inside it is not
        // compared. The next row removes the whole framework, and that is reported under the
        // framework's own path.
        QTest::newRow("inside nested code")
            << "add Frameworks/X.framework/Versions/A/Y" << false << QStringList();
        QTest::newRow("nested code gone")
            << "remove Frameworks/X.framework" << false
            << QStringList {"missing Contents/Frameworks/X.framework"};
        QTest::newRow("a helper added unsealed")
            << "add MacOS/helper" << false << QStringList {"added Contents/MacOS/helper"};
        // The path climbs out of Contents: Contents/../junk is X.app/junk, hence the expected path
        // without "Contents/".
        QTest::newRow("a file in the bundle's root")
            << "add ../junk" << false << QStringList {"added junk"};
    }

    void wholeSeal()
    {
        QFETCH(QString, change);
        QFETCH(bool, files);
        QFETCH(QStringList, broken);
        const QString app = dir->filePath("X.app");
        const QString contents = app + "/Contents";
        const QString resources = contents + "/Resources";
        const QMap<QString, QByteArray> sealed {
            {"Resources/icon.icns", "icon"},
            {"Resources/de.lproj/Other.strings", "\"a\" = \"b\";\n"},
            {"Resources/en.lproj/InfoPlist.strings", "\"HasAgent\" = \"1\";\n"},
            {"Frameworks/X.framework/Versions/A/X", "code"}};
        // The link is listed by its target text and the framework as nested code, so neither gets
        // a content hash from the loop below.
        QByteArray files2 = SealFixture::linkEntry("Resources/current", "icon.icns")
            + SealFixture::nestedEntry("Frameworks/X.framework");
        QByteArray older;
        for (auto it = sealed.cbegin(); it != sealed.cend(); ++it) {
            QVERIFY(put("X.app/Contents/" + it.key(), it.value()));
            // The framework's file has to exist on disk, but nestedEntry() above already stands
            // for it. An entry of its own would make the outer seal answer for the inside of
            // nested code.
            if (it.key().startsWith("Frameworks/"))
                continue;
            const bool optional = it.key().startsWith("Resources/en.lproj/");
            files2 += SealFixture::entry(it.key(), it.value(), true, optional);
            older += SealFixture::entry(it.key(), it.value(), false);
        }
        // The target is stored as the relative text "icon.icns", the same text linkEntry() lists.
        // It comes after the loop because that is what makes the Resources folder.
        QVERIFY(QFile::link("icon.icns", resources + "/current"));
        // CFBundleExecutable names the Reader file written next. Neither file gets an entry here,
        // and the "as sealed" row expects no break from them, while an unlisted MacOS/helper is
        // one.
        QVERIFY(put("X.app/Contents/Info.plist",
                    "<plist><dict><key>CFBundleExecutable</key><string>Reader</string>"
                    "</dict></plist>"));
        QVERIFY(put("X.app/Contents/MacOS/Reader", "the executable"));
        // The last step before the change. An empty third argument stands for a seal without the
        // older listing.
        QVERIFY(SealFixture::writeAppSeal(contents, files2, files ? older : QByteArray()));
        const QString verb = change.section(' ', 0, 0);
        const QString path = contents + '/' + change.section(' ', 1);
        if (verb == "change") {
            // Append keeps the old content, so the file differs from its hash by seven added
            // bytes. The file object ends with this block, which writes its buffer out before the
            // seal is checked.
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append) && file.write("changed") == 7);
        } else if (verb == "add") {
            // put() wants a name relative to the test's folder and makes missing folders, such as
            // Library; relativeFilePath() also resolves the "..", giving X.app/junk.
            QVERIFY(put(QDir(dir->path()).relativeFilePath(path), "new"));
        } else if (verb == "remove") {
            // The framework is a folder and needs the recursive removal; the other rows remove a
            // single file.
            QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
        } else if (verb == "relink") {
            // The old link has to go first, since a link cannot be made over an existing name. The
            // new target de.lproj exists, so the link is not dangling, merely different from the
            // sealed text.
            QVERIFY(QFile::remove(path) && QFile::link("de.lproj", path));
        }
        QStringList found;
        for (const EVyrSeal::Break &entry : EVyrSeal::ofResources(resources).brokenFiles())
            found << EVyrSeal::stateName(entry.state) + ' '
                    + QDir(app).relativeFilePath(entry.path);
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
        // Apart from its depth this is a seal with an empty files2 listing. Had it been read, the
        // file would be "added", as in states(); "unsigned" below therefore shows that the seal
        // was dropped as a whole.
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>files2</key><dict/><key>x</key>"
                   + QByteArray("<array>").repeated(30000) + QByteArray("</array>").repeated(30000)
                   + "</dict></plist>\n");
        // Closed before the seal is read, as the text may still be in the file's buffer until
        // then.
        file.close();
        const EVyrSeal seal = EVyrSeal::ofResources(resources);
        QVERIFY(!seal.isSigned());
        QCOMPARE(EVyrSeal::stateName(seal.stateOf(AgentFixture::agentFile(resources, "en"))),
                 QStringLiteral("unsigned"));
    }
};

// Runs the private slots with a QCoreApplication, so no display is needed. The moc output is
// included below because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestSeal)
#include "tst_evyrseal.moc"
