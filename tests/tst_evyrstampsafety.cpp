// What evyr-stamp must never do to a bundle a release ships from, one fault per row: cut a
// file or report a failed write as success, write outside the bundle, leave a partner with
// another's data, write what the lint rejects, leave an interrupted run in the way, lose a
// file's metadata, or lose an entry in the rewrite.
#include "evyrmacdealer.h"

#include "agentfixture.h"
#include "deepplist.h"
#include "moduletest.h"
#include "sealfixture.h"
#include "toolrunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Gives "<missing>" for a file that cannot be opened, so a comparison with expected bytes fails
// with readable text. An empty file gives an empty array, which keeps a file cut to nothing apart
// from one that is gone.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The files of a folder tree, hidden ones included, relative to it.
QStringList filesIn(const QString &folder)
{
    // The result lists a folder before what is in it, such as "en.lproj" and then
    // "en.lproj/InfoPlist.strings". A folder that does not exist gives an empty list, which
    // batchRefused() relies on.
    QStringList files;
    QDir root(folder);
    // Hidden brings in names that start with a dot, as the tool's ".evyr-stamp-" leftovers do, and
    // System brings in links whose target is gone. Sorting by name gives a fixed order, so callers
    // can compare the list with a literal one.
    const QFileInfoList entries = root.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        files << entry.fileName();
        // A link to a folder is listed by name but not entered. The walk thus stays inside the
        // tree it was given and cannot loop through a link that points upwards.
        if (entry.isDir() && !entry.isSymLink()) {
            for (const QString &inner : filesIn(entry.filePath()))
                files << entry.fileName() + '/' + inner;
        }
    }
    return files;
}

// Sets a one-byte extended attribute and says whether the file system took it. macOS's setxattr
// has a position argument before the flags that Linux's lacks, hence the two calls. metadata()
// turns a false into a skip, not a failure.
bool setAttribute(const QString &path, const char *name, char value)
{
#ifdef Q_OS_MACOS
    return ::setxattr(QFile::encodeName(path).constData(), name, &value, 1, 0, 0) == 0;
#else
    return ::setxattr(QFile::encodeName(path).constData(), name, &value, 1, 0) == 0;
#endif
}

QByteArray attribute(const QString &path, const char *name)
{
    char value[16];
#ifdef Q_OS_MACOS
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name, value, 16, 0, 0);
#else
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name, value, 16);
#endif
    // The length is passed because getxattr writes no terminating NUL. Without it the array would
    // run on into whatever the buffer holds after the value.
    return size < 0 ? QByteArray("<none>") : QByteArray(value, int(size));
}

// The English file as init() writes it. It carries an earlier partner's data: ChannelString, which
// acme() gives another value, and MainPid, which acme() does not give, so inheritedData() can see
// whether an old entry is dropped or kept.
const QByteArray en = "/* Reader */\n\"CFBundleName\" = \"Reader\";\n\"HasAgent\" = \"1\";\n"
                      "\"ChannelString\" = \"OLD\";\n\"MainPid\" = \"5100\";\n";
// The German file has the app's own entry and no agent data, so a put has to add entries here,
// where in the English file it also has some to change.
const QByteArray de = "\"CFBundleName\" = \"Leser\";\n";

} // namespace

// Runs the tool as a separate process and judges it by exit status, output and the files left
// behind. Qt Test calls init() before each data row, so a row may damage, move or replace the
// bundle without touching the next one. Failures and kills at a chosen step are asked for through
// environment variables that the hooked build of the tool reads.
class TestStampSafety : public ModuleTest
{
    Q_OBJECT

private:
    // Path of the app under test. resources is the Contents/Resources folder inside it, so a test
    // that moves the bundle must set both again, as forgedOutput() does.
    QString bundle;

    // Runs the tool with the arguments given. The environment is shell text put after "export", so
    // "EVYR_TEST_FAIL_AT=write:1" becomes "export EVYR_TEST_FAIL_AT=write:1;". One string may
    // therefore set several variables separated by blanks, and a value with special characters
    // must bring its own quotes, as the PATH values below do.
    ToolRunner::Run stamp(const QStringList &arguments, const QString &environment = QString())
    {
        return ToolRunner::run(QStringLiteral(EVYR_STAMP_HOOKED), arguments, 120000,
                               environment.isEmpty() ? QString() : "export " + environment + ";");
    }

    // Writes the agent data and returns the path for --agent. The file name is fixed, so a test
    // that needs a second agent file at the same time has to call writeFile() with another name.
    QString partner(const QByteArray &json) { return writeFile("partner.json", json); }

    // Agent data with a HomeString of 3000 characters. The long value is the last entry of a
    // stamped file, so interrupted() can tell a complete new file from a cut one by how it ends.
    QString acme()
    {
        return partner(
            "{\"all\": {\"HasAgent\": \"1\", \"ChannelString\": \"ACME\", \"pid\": \"7\","
            " \"HomeString\": \""
            + QByteArray(3000, 'h') + "\"}}");
    }

    // Compares the bytes of both agent files with what init() wrote, then the whole listing, so a
    // leftover temporary file fails the check even when the contents are right. A failing QCOMPARE
    // returns from this helper and not from the test that called it, but Qt Test still records the
    // failure.
    void verifyUntouched()
    {
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")), en);
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "de")), de);
        QCOMPARE(filesIn(resources),
                 (QStringList {"de.lproj", "de.lproj/InfoPlist.strings", "en.lproj",
                               "en.lproj/InfoPlist.strings"}));
    }

private Q_SLOTS:
    // Qt Test finds init() by name and calls the one of this class, so the base class's has to be
    // called from here, and before dir is used. The two files written are the state
    // verifyUntouched() compares with, and a change to them must be made there too.
    void init()
    {
        ModuleTest::init();
        bundle = dir->filePath("Reader.app");
        resources = bundle + "/Contents/Resources";
        QVERIFY(AgentFixture::write(resources, "en", en));
        QVERIFY(AgentFixture::write(resources, "de", de));
    }

    // A failed step of any write leaves every file as it was, says the system's reason, and
    // leaves no temporary file.
    void writeFails_data()
    {
        // The value names a kind of step and which one of that kind is to fail. The bundle has two
        // files to rewrite, so the counts go up to 2. With "rename:2" the first file has already
        // been replaced when the failure comes, so this row passes only if its old bytes are put
        // back.
        QTest::addColumn<QString>("failAt");
        QTest::newRow("the first write") << "write:1";
        QTest::newRow("the second write, the first file prepared") << "write:2";
        QTest::newRow("a sync") << "sync:2";
        QTest::newRow("the first rename") << "rename:1";
        QTest::newRow("the second rename, the first file replaced") << "rename:2";
    }

    void writeFails()
    {
        QFETCH(QString, failAt);
        const ToolRunner::Run run =
            stamp({"put", bundle, "--agent", acme()}, "EVYR_TEST_FAIL_AT=" + failAt);
        QCOMPARE(run.status, 2);
        // "Input/output error" is the system's text for EIO. Finding it between the colon and the
        // closing phrase shows that the reason of the failed step reaches the user and that the
        // files were restored in the same run.
        QVERIFY2(run.err.contains(": Input/output error; every file is as it was"), run.err);
        verifyUntouched();
    }

    // A full file system: the system's own refusal, nothing cut.
    void fullDisk()
    {
        // Mounting needs root, and tmpfs is a Linux file system. The test is skipped elsewhere and
        // not failed, because writeFails() covers the same promise without a mount.
        if (::geteuid() != 0 || QSysInfo::kernelType() != "linux")
            QSKIP("needs root on Linux to mount a small tmpfs; the injected write failures "
                  "above run everywhere");
        const QString mount = dir->filePath("small");
        QVERIFY(QDir().mkpath(mount));
        QProcess mounting;
        mounting.start("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mount});
        // waitForFinished() also returns false when the program could not be started, so the three
        // conditions together cover a missing mount command, a crash and a refusal.
        if (!mounting.waitForFinished(30000) || mounting.exitStatus() != QProcess::NormalExit
            || mounting.exitCode() != 0)
            QSKIP("cannot mount a tmpfs here (a container without the right to?); the injected "
                  "write failures above run everywhere");
        const QString small = mount + "/Reader.app/Contents/Resources";
        QVERIFY(AgentFixture::write(small, "en", en));
        // The value alone is 70000 bytes and the file system holds 64 KiB, which is 65536. The
        // small original fits and the rewritten file cannot, so the write runs out of space
        // partway.
        const QString big =
            partner("{\"all\": {\"HomeString\": \"" + QByteArray(70000, 'h') + "\"}}");
        const ToolRunner::Run run = stamp({"put", mount + "/Reader.app", "--agent", big});
        // What the run left is read before the unmount, since the files vanish with the tmpfs. The
        // comparisons come after it, because a failing QCOMPARE returns at once and would leave
        // the file system mounted inside the test folder.
        const QByteArray after = readAll(AgentFixture::agentFile(small, "en"));
        const QStringList left = filesIn(small + "/en.lproj");
        QProcess::execute("umount", {mount});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("No space left on device; every file is as it was"), run.err);
        QCOMPARE(after, en);
        // One name in the folder means that the partly written temporary file was removed as well,
        // even though the disk was full.
        QCOMPARE(left, QStringList {"InfoPlist.strings"});
    }

    // Killed between two renames: each file is whole, old or new; the rerun removes what was
    // left and finishes.
    void interrupted()
    {
        const ToolRunner::Run killed =
            stamp({"put", bundle, "--agent", acme()}, "EVYR_TEST_KILL_AT=renamed:1");
        QCOMPARE(killed.status, -2);
        // The kill has to leave a temporary file behind. Without this check the later one, that
        // the rerun removed the leftovers, would pass with nothing to remove.
        QVERIFY(filesIn(resources).join(' ').contains(".evyr-stamp-"));
        for (const auto &[code, old] :
             {qMakePair(QString("en"), en), qMakePair(QString("de"), de)}) {
            const QByteArray now = readAll(AgentFixture::agentFile(resources, code));
            // Either the old bytes or a file that ends with the complete HomeString line. A new
            // file cut anywhere would lack the closing quote, semicolon and line break. The test
            // does not fix which of the two languages was renamed before the kill.
            QVERIFY2(now == old || now.endsWith(QByteArray(3000, 'h') + "\";\n"), now.constData());
        }
        const ToolRunner::Run rerun = stamp({"put", bundle, "--agent", acme()});
        QCOMPARE(rerun.status, 0);
        QVERIFY(!filesIn(resources).join(' ').contains(".evyr-stamp-"));
        for (const QString code : {"en", "de"}) {
            // The result is read through the module's own reader and not by searching the bytes,
            // so it shows what the app would see. A new reader is made for each language, after
            // the rerun has finished.
            EVyrMacDealer dealer(resources);
            QVERIFY(dealer.setLanguageChange(code));
            QCOMPARE(dealer.getChannel(), QString("ACME"));
        }
    }

    // Links: the tool writes only inside the bundle, and through a link only when asked.
    void links_data()
    {
        QTest::addColumn<QString>("link"); // what is made a link, relative to resources
        QTest::addColumn<bool>("outside"); // to a place outside the bundle
        QTest::addColumn<bool>("follow");
        QTest::addColumn<int>("status");
        QTest::newRow("agent file to outside")
            << "en.lproj/InfoPlist.strings" << true << false << 2;
        QTest::newRow("agent file to outside, --follow-links")
            << "en.lproj/InfoPlist.strings" << true << true << 2;
        QTest::newRow("language folder to outside") << "en.lproj" << true << false << 2;
        QTest::newRow("agent file inside") << "en.lproj/InfoPlist.strings" << false << false << 2;
        QTest::newRow("agent file inside, --follow-links")
            << "en.lproj/InfoPlist.strings" << false << true << 0;
    }

    void links()
    {
        QFETCH(QString, link);
        QFETCH(bool, outside);
        QFETCH(bool, follow);
        QFETCH(int, status);
        // For the link "en.lproj/InfoPlist.strings" the target is
        // "elsewhere/en.lproj/InfoPlist.strings" beside the bundle, or
        // "Base.lproj/InfoPlist.strings" within its Resources folder.
        const QString target = outside ? dir->filePath("elsewhere/" + link)
                                       : resources + "/Base.lproj/" + QFileInfo(link).fileName();
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        // The real file or folder is moved away first, and a link then takes its old name. The
        // bytes reached through the link are thus still those of init(), so a refusal can be
        // checked against them.
        QVERIFY(QFile::rename(resources + '/' + link, target));
        QVERIFY(QFile::link(target, resources + '/' + link));
        const ToolRunner::Run run =
            stamp(QStringList {"put", bundle, "--agent", acme()}
                  + (follow ? QStringList {"--follow-links"} : QStringList()));
        QCOMPARE(run.status, status);
        // The link must stay a link even when the stamp succeeds. A rename onto the link's own
        // path would put a plain file in its place and leave the target with the old data.
        QVERIFY(QFileInfo(resources + '/' + link).isSymLink());
        // When the link is the language folder itself, target is a folder and the agent file lies
        // one level below. In the other rows target is the agent file.
        const QByteArray now =
            readAll(outside && link == "en.lproj" ? target + "/InfoPlist.strings" : target);
        if (status == 2) {
            QVERIFY2(run.err.contains(" is a symbolic link to "), run.err);
            QCOMPARE(now, en);
            // The German file is an ordinary one that could have been written. Finding it
            // unchanged shows that a refused link stops the whole put and not just the language it
            // belongs to.
            QCOMPARE(readAll(AgentFixture::agentFile(resources, "de")), de);
        } else {
            QVERIFY(now.contains("\"ChannelString\" = \"ACME\";"));
        }
    }

    // A link given as the bundle: the real bundle is stamped, and a batch copies it, not the
    // link.
    void linkedBundle()
    {
        const QString linked = dir->filePath("Linked.app");
        QVERIFY(QFile::link(bundle, linked));
        const QString list =
            writeFile("partners.json",
                      "{\"partners\": [{\"name\": \"acme\", \"all\": {\"HasAgent\": \"1\","
                      " \"ChannelString\": \"ACME\"}}]}");
        const ToolRunner::Run run =
            stamp({"batch", linked, "--partners", list, "--out", dir->filePath("out")});
        QCOMPARE(run.status, 0);
        // The copy is called Reader.app although the batch was given Linked.app: the name comes
        // from the bundle that the link leads to.
        const QString copy = dir->filePath("out/acme/Reader.app");
        // isDir() follows links and would be true for a link to a folder as well, so isSymLink()
        // has to be asked separately.
        QVERIFY(QFileInfo(copy).isDir() && !QFileInfo(copy).isSymLink());
        // A batch works on copies, so the source must still be as init() wrote it. This has to be
        // checked before the put below, which changes the source itself.
        verifyUntouched();
        QCOMPARE(stamp({"put", linked, "--agent", acme()}).status, 0);
        QVERIFY(QFileInfo(linked).isSymLink());
        QVERIFY(readAll(AgentFixture::agentFile(resources, "en")).contains("ACME"));
    }

    // The partner's data replaces an earlier partner's; --merge keeps it.
    void inheritedData_data()
    {
        QTest::addColumn<bool>("merge");
        QTest::newRow("replaced") << false;
        QTest::newRow("--merge") << true;
    }

    void inheritedData()
    {
        QFETCH(bool, merge);
        const ToolRunner::Run run = stamp(QStringList {"put", bundle, "--agent", acme()}
                                          + (merge ? QStringList {"--merge"} : QStringList()));
        QCOMPARE(run.status, 0);
        // The note must appear when the old entry is dropped and must be absent with --merge, so
        // the test compares with !merge instead of asking for the text in one row.
        QCOMPARE(run.out.contains("removed the earlier agent data MainPid"), !merge);
        EVyrMacDealer dealer(resources);
        QVERIFY(dealer.setLanguageChange("en"));
        // MainPid stands in the English file and is not in acme(). Without --merge the module must
        // read no value, and with it the old 5100. ChannelString is given by acme(), so it becomes
        // ACME either way.
        QCOMPARE(dealer.getMainPID(), merge ? QString("5100") : QString());
        QCOMPARE(dealer.getChannel(), QString("ACME"));
        // CFBundleName is not agent data. It has to survive in both rows, since replacing a
        // partner's data must not take out the app's own entries.
        QCOMPARE(dealer.snapshot()->extraEntries().value("CFBundleName"),
                 QString("Reader")); // the app's own
    }

    // A seal the tools refuse to read (2^24 values of shared references, a damaged list)
    // fails verify's signed gate at once, saying why.
    void unreadSeal_data()
    {
        QTest::addColumn<QByteArray>("seal");
        QTest::addColumn<QString>("message");
        QTest::newRow("shared references")
            << DeepPlist::shared(24)
            << "CodeResources is a property list whose objects, each counted where it is referred "
               "to, come to more than 1000000 values, not read";
        // The trailer of a binary property list is its last 32 bytes, and the byte at index 6 of
        // it gives the size of an offset. 32 less 6 is 26, so this sets the offset size to 0 in a
        // list that is otherwise well formed.
        QByteArray offsets = DeepPlist::shared(2);
        offsets[offsets.size() - 26] = 0;
        QTest::newRow("offsets of 0 bytes")
            << offsets
            << "CodeResources is a property list that is damaged: its trailer gives "
               "offsets of 0 bytes, not read";
    }

    void unreadSeal()
    {
        QFETCH(QByteArray, seal);
        QFETCH(QString, message);
        QVERIFY(QDir().mkpath(bundle + "/Contents/_CodeSignature"));
        writeFile("Reader.app/Contents/_CodeSignature/CodeResources", seal);
        const ToolRunner::Run run =
            stamp({"verify", bundle, "--agent", partner("{\"all\": {\"MainPid\": \"5100\"}}"),
                   "--require-signed"});
        // Status 1 is verify's answer that the bundle did not pass. A seal that cannot be read
        // must lead to this and to a FAILED line, and must not be taken for a missing or a
        // matching seal.
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains("FAILED " + bundle.toUtf8())
                     && run.out.contains(message.toUtf8()),
                 run.out);
    }

    // --agent - reads standard input up to the size the module reads of a file, and no more.
    void standardInput_data()
    {
        QTest::addColumn<QString>("input"); // a shell command whose output is piped in
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        // The expected text is an added line of the diff that --dry-run prints, so it shows that
        // the JSON from standard input was parsed and planned, not just accepted.
        QTest::newRow("an agent") << "printf '{\"all\": {\"pid\": \"7\"}}'" << 0
                                  << "+\"pid\" = \"7\";";
        // 256 * 1024 * 1024 is 268435456, and the command sends one byte more. The refusal has to
        // be about the size, although zero bytes would not parse as JSON either.
        QTest::newRow("a byte more than 256 MiB")
            << "head -c 268435457 /dev/zero" << 2
            << "evyr-stamp: standard input: too large: more than the 256 MiB the module reads\n";
    }

    void standardInput()
    {
        QFETCH(QString, input);
        QFETCH(int, status);
        QFETCH(QString, said);
        // Calls ToolRunner directly, because stamp() puts its text in an export command. Here the
        // text before the tool has to be a command followed by a pipe, as in "printf ... |", so
        // that its output becomes the tool's standard input.
        const ToolRunner::Run run =
            ToolRunner::run(QStringLiteral(EVYR_STAMP_HOOKED),
                            {"put", bundle, "--agent", "-", "--dry-run"}, 120000, input + " |");
        QCOMPARE(run.status, status);
        // The diff and the error message come on different streams, so both are searched together
        // and one check serves both rows.
        QVERIFY2((run.out + run.err).contains(said.toUtf8()), run.out + run.err);
        verifyUntouched();
    }

    // Names, paths and values from a bundle or a partner list reach the terminal escaped in
    // every line: no escape sequence, carriage return or line break of theirs, so no forged
    // "ok" line and no failure hidden.
    void forgedOutput_data()
    {
        QTest::addColumn<QString>("folder"); // the bundle's parent folder, in dir
        QTest::addColumn<QByteArray>("file"); // en's agent file; empty: as init() writes it
        QTest::addColumn<QStringList>("command"); // BUNDLE and AGENT stand for the paths
        QTest::addColumn<QString>("shown");
        // Printed raw, ESC [1A moves the cursor up a line, ESC [2K erases that line and the
        // carriage return goes to its start. The text after it would then stand on the screen as a
        // result line of the tool, in place of the real one.
        const QString forged = "x\x1b[1A\x1b[2K\rok acme: fine\n";
        // The expected line starts with a blank, which marks an unchanged line in the diff.
        // Escaping therefore has to cover text copied from the bundle's file as well as the
        // entries the tool adds.
        QTest::newRow("put --dry-run: an escape sequence in a line of the diff")
            << QString() << en + "\"Name\" = \"\x1b[1A\x1b[2Kok\r\";\n"
            << QStringList {"put", "BUNDLE", "--agent", "AGENT", "--dry-run"}
            << " \"Name\" = \"\\u{1b}[1A\\u{1b}[2Kok";
        QTest::newRow("put: a folder name in the lines and the commands to sign")
            << forged << QByteArray() << QStringList {"put", "BUNDLE", "--agent", "AGENT"}
            << "stamped DIR/x\\u{1b}[1A\\u{1b}[2K\\rok acme: "
               "fine\\n/Reader.app/Contents/Resources/en.lproj/InfoPlist.strings\n";
        // A command meant to be pasted into a shell needs another form than a message. Within
        // $'...' the shell turns \x1b, \x0d and \x0a back into the bytes, so the pasted command
        // still names the real folder.
        QTest::newRow("put: a folder name in the commands to sign")
            << forged << QByteArray() << QStringList {"put", "BUNDLE", "--agent", "AGENT"}
            << "$'DIR/x\\x1b[1A\\x1b[2K\\x0dok acme: fine\\x0a/Reader.app'";
        QTest::newRow("verify: a folder name in the FAILED line")
            << forged << QByteArray() << QStringList {"verify", "BUNDLE", "--agent", "AGENT"}
            << "FAILED DIR/x\\u{1b}[1A\\u{1b}[2K\\rok acme: fine\\n/Reader.app: ";
        QTest::newRow("batch: a partner name with a line break in the error")
            << QString() << QByteArray()
            << QStringList {"batch", "BUNDLE", "--out", "OUT", "--partners", "PARTNERS"}
            << "\"a\\nok b\\u{1b}[1A\"";
        // What a tool says on standard error is passed on as every line is.
        QTest::newRow("batch --notarize: notarytool's own words")
            << QString() << QByteArray()
            << QStringList {"batch",    "BUNDLE", "--out",        "OUT",        "--partners",
                            "ACMEONLY", "--sign", "Developer ID", "--notarize", "ci"}
            << "Error: x\\u{1b}[2K\\rok acme: fine";
    }

    void forgedOutput()
    {
        QFETCH(QString, folder);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, command);
        QFETCH(QString, shown);
        // The temporary folder is known only when the test runs, so the rows write DIR for it.
        shown.replace("DIR", dir->path());
        // The bundle is moved under a folder with the hostile name, and then both paths are set to
        // the new place. Leaving resources as it was would make the write below create files in
        // the old location.
        if (!folder.isEmpty()) {
            const QString moved = dir->filePath(folder + "/Reader.app");
            QVERIFY(QDir().mkpath(dir->filePath(folder)));
            QVERIFY(QDir().rename(bundle, moved));
            bundle = moved;
            resources = bundle + "/Contents/Resources";
        }
        if (!file.isEmpty())
            QVERIFY(AgentFixture::write(resources, "en", file));
        // replaceInStrings() replaces parts of strings and minds letter case, so "OUT" does not
        // touch the option "--out". A new placeholder must not contain one that is replaced before
        // it: the earlier replacement would break it up.
        command.replaceInStrings("BUNDLE", bundle);
        command.replaceInStrings("AGENT", acme());
        command.replaceInStrings("OUT", dir->filePath("out"));
        // The name is escaped in the JSON, so the file itself holds no raw control characters.
        // They come into being when the tool parses it, and escaping the list's bytes on the way
        // in would therefore not be enough.
        command.replaceInStrings(
            "PARTNERS",
            writeFile("partners.json", "{\"partners\": [{\"name\": \"a\\nok b\\u001b[1A\"}]}"));
        command.replaceInStrings("ACMEONLY",
                                 writeFile("acme.json", "{\"partners\": [{\"name\": \"acme\"}]}"));
        const QString bin = dir->filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        for (const auto &tool :
             {qMakePair(QString("codesign"), QByteArray("exit 0")),
              qMakePair(QString("ditto"), QByteArray("exit 0")),
              qMakePair(QString("xcrun"),
                        QByteArray("printf 'Error: x\\033[2K\\rok acme: fine\\n' >&2; exit 1"))}) {
            const QString fake = writeFile("bin/" + tool.first, "#!/bin/sh\n" + tool.second + "\n");
            QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner));
        }
        const ToolRunner::Run run = stamp(command, "PATH='" + bin + "':\"$PATH\"");
        const QByteArray said = run.out + run.err;
        QVERIFY2(said.contains(shown.toUtf8()), said);
        // Checks the complete output and not just the expected line. The cast to uchar matters
        // where char is signed: the bytes of a UTF-8 character are 0x80 and above and would
        // otherwise count as below 0x20.
        for (const char c : said)
            QVERIFY2((uchar(c) >= 0x20 && uchar(c) != 0x7f) || c == '\n', said);
        // No row here should lead to a line that starts with "ok ", so one that does must have
        // come from the names or values put in.
        for (const QByteArray &line : said.split('\n'))
            QVERIFY2(!line.startsWith("ok "), said);
    }

    // What evyr-inspect --strict would reject is refused, with nothing written.
    void strictRefusals_data()
    {
        // The column holds the inside of the "all" object, and the test adds the braces around it.
        QTest::addColumn<QByteArray>("all");
        QTest::addColumn<QString>("message");
        QTest::newRow("HasAgent other than 1")
            << QByteArray("\"HasAgent\": \"0\"")
            << "all.HasAgent is \"0\": only \"1\" names an agent";
        QTest::newRow("a reserved key in other letter case")
            << QByteArray("\"buyurl\": \"https://a.test/\"")
            << "the reserved key BuyURL in other letter case";
        QTest::newRow("an empty key") << QByteArray("\"\": \"x\"") << "an empty key";
        QTest::newRow("a backslash")
            << QByteArray("\"HomeString\": \"C:\\\\\"") << "cannot carry a backslash";
        // The NUL is written as a JSON escape, so it reaches the tool as a character of the value.
        // The message names it by its code, since it could not be shown.
        QTest::newRow("a NUL") << QByteArray("\"pid\": \"7\\u0000\"")
                               << "a control character (U+0000)";
        QTest::newRow("a control character")
            << QByteArray("\"pid\": \"\\u0007\"") << "a control character (U+0007)";
        // U+D800 is the first half of a surrogate pair. With no second half it is no character and
        // has no valid UTF-8 form to write into the file.
        QTest::newRow("a lone surrogate")
            << QByteArray("\"pid\": \"\\ud800\"") << "a lone surrogate (U+D800)";
        // Addresses the module never opens, which --strict fails.
        QTest::newRow("an About address that is a file")
            << QByteArray("\"HomeString\": \"file:///etc/passwd\"")
            << "all.HomeString is \"file:///etc/passwd\", not a web address";
        QTest::newRow("an extra link that is a script")
            << QByteArray("\"forum\": \"javascript:alert(1)\"")
            << "all.forum is \"javascript:alert(1)\", not a web address";
        // In a web address the text before the @ is a user name, so the host here is evil.example,
        // although the address seems to begin with partner.example.com.
        QTest::newRow("a link with a user part")
            << QByteArray("\"BuyURL\": \"https://partner.example.com@evil.example/\"")
            << "all.BuyURL is \"https://partner.example.com@evil.example/\", a web address with "
               "a user or password part";
    }

    void strictRefusals()
    {
        QFETCH(QByteArray, all);
        QFETCH(QString, message);
        const ToolRunner::Run run =
            stamp({"put", bundle, "--agent", partner("{\"all\": {" + all + "}}")});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err);
        verifyUntouched();
    }

    // The rewrite reads each line as the module does and loses nothing it was not asked to.
    void rewrite_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected"); // empty: the file as it was
        // The length has to be given because the array would otherwise end at the NUL. The three
        // lines are 13, 13 and 11 bytes long, 37 together, and the new pid is as long as the old,
        // so the same number serves the expected bytes.
        QTest::newRow("a NUL after an entry")
            << QByteArray("\"pid\" = \"1\";\n\"x\" = \"a\0b\";\n\"y\" = \"z\";\n", 37)
            << QStringList() << 0
            << QByteArray("\"pid\" = \"7\";\n\"x\" = \"a\0b\";\n\"y\" = \"z\";\n", 37);
        // Without the CR the line reads as a plain pid entry, so it counts as the entry to
        // replace. The new line is written whole, and the stray CR goes with the old one.
        QTest::newRow("a lone CR the module drops")
            << QByteArray("\"pid\"\r = \"0\";\n") << QStringList() << 0
            << QByteArray("\"pid\" = \"7\";\n");
        // The entry for pid ends on a second line that also holds HomeString. Taking out the split
        // entry by whole lines would lose HomeString, and the run is refused with the file as it
        // was.
        QTest::newRow("--fix with an entry on the continuation line")
            << QByteArray("\"pid\" =\n7; \"HomeString\" = \"x\";\n") << QStringList {"--fix"} << 2
            << QByteArray();
        // Found by fuzzing the rewrite: the */ of the entry --fix takes out closes the comment
        // that lines before opened, so it stays.
        QTest::newRow("--fix, the */ closes an earlier comment")
            << QByteArray("/* \"pid\"  \"302\";\n\"x\" = \"1\";\n/* \"pid\" = \"old\"; */\n\"A\" = "
                          "\"b\";\n")
            << QStringList {"--fix"} << 0
            << QByteArray("/* \"pid\"  \"302\";\n\"x\" = \"1\";\n/*  */\n\"A\" = \"b\";\n\"pid\" = "
                          "\"7\";\n");
        // The module drops the CR and reads the key as pid, while Apple keeps it and reads another
        // key. One rewrite cannot suit both readings, so status 2 and an unchanged file are
        // expected.
        QTest::newRow("a CR in a key: another key for Apple")
            << QByteArray("\"p\rid\" = \"1\";\n") << QStringList() << 2 << QByteArray();
        QTest::newRow("a key Apple reads through an escape")
            << QByteArray("\"p\\id\" = \"0\";\n") << QStringList() << 2 << QByteArray();
        QTest::newRow("--fix, a look-alike after the */ of an earlier comment")
            << QByteArray("/* open\n\"x\" = \"1\";\n*/\"pid\"\t=\t\"0\";\n")
            << QStringList {"--fix"} << 2 << QByteArray();
        // Apple's reading ends at the second semicolon, so the entry for x below it does not count
        // for Apple, whereas the module goes line by line. The file is refused and not stamped
        // with the two in disagreement.
        QTest::newRow("where Apple stops reading")
            << QByteArray("\"pid\" = \"1\";;\n\"x\" = \"2\";\n") << QStringList() << 2
            << QByteArray();
        QTest::newRow("CR-only line ends")
            << QByteArray("\"a\" = \"b\";\r\"c\" = \"d\";\r") << QStringList() << 2 << QByteArray();
    }

    void rewrite()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        QVERIFY(AgentFixture::write(resources, "en", file));
        // --merge keeps entries the agent does not give, so a difference from the expected bytes
        // is due to the rewrite and not to the removal of earlier agent data. --lang en limits the
        // run to the file that the row describes.
        const ToolRunner::Run run =
            stamp(QStringList {"put", bundle, "--lang", "en", "--merge", "--agent",
                               partner("{\"all\": {\"pid\": \"7\"}}")}
                  + options);
        QCOMPARE(run.status, status);
        // An empty expectation stands for the input itself. The rows with status 2 use it, so a
        // refusal is also checked for leaving the bytes alone.
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")),
                 expected.isEmpty() ? file : expected);
    }

    // A rewritten file keeps its mode and extended attributes; a batch copy keeps those of
    // every file and the times of the files it does not change.
    void metadata()
    {
        const QString path = AgentFixture::agentFile(resources, "en");
        const QString executable = bundle + "/Contents/MacOS/Reader";
        QVERIFY(QDir().mkpath(bundle + "/Contents/MacOS"));
        QFile exe(executable);
        QVERIFY(exe.open(QIODevice::WriteOnly));
        exe.write("binary");
        exe.close();
        // 0640 differs from the 0644 that a newly created file commonly gets, so a rewrite that
        // replaces the file without carrying the mode over would show.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        QVERIFY(::chmod(QFile::encodeName(executable).constData(), 0755) == 0);
        // The result is kept and not checked at once. On a file system without user attributes the
        // modes and times below are still tested, and the skip comes just before the attribute
        // checks.
        const bool attributes =
            setAttribute(path, "user.evyr", '1') && setAttribute(executable, "user.evyr", '2');
        // The first entry is the access time and the second the modification time, both far in the
        // past, so a copy that got the current time cannot match. They are set after the last
        // write to the file, which would move the modification time again.
        struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(executable).constData(), old, 0) == 0);

        const QString list =
            writeFile("partners.json",
                      "{\"partners\": [{\"name\": \"acme\", \"all\": {\"HasAgent\": \"1\"}}]}");
        QCOMPARE(stamp({"batch", bundle, "--partners", list, "--out", dir->filePath("out")}).status,
                 0);
        QCOMPARE(stamp({"put", bundle, "--agent", acme()}).status, 0);
        const QString copied = dir->filePath("out/acme/Reader.app/Contents/MacOS/Reader");
        // Two different promises in one loop: path is the file that put rewrote in the source
        // bundle, and copied is a file that the batch copied without changing it.
        for (const auto &[file, mode] : {qMakePair(path, 0640), qMakePair(copied, 0755)}) {
            struct stat info;
            QVERIFY(::stat(QFile::encodeName(file).constData(), &info) == 0);
            // The mask takes off the file type bits of st_mode and leaves the permissions together
            // with the setuid, setgid and sticky bits.
            QCOMPARE(int(info.st_mode & 07777), mode);
            // Just the copied executable is held to the old time. The agent file has new content,
            // so a new modification time is right for it.
            if (file == copied)
                QCOMPARE(qint64(info.st_mtime), qint64(1000000000));
        }
        if (!attributes)
            QSKIP("this file system keeps no user extended attributes");
        QCOMPARE(attribute(path, "user.evyr"), QByteArray("1"));
        QCOMPARE(attribute(copied, "user.evyr"), QByteArray("2"));
    }

    // A batch killed during its second partner: a rerun removes the work folder left, keeps
    // (--skip-existing) or refuses to overwrite what was made, and makes the rest.
    void interruptedBatch()
    {
        const QString list = writeFile(
            "partners.json",
            "{\"partners\": [{\"name\": \"acme\", \"all\": {\"HasAgent\": \"1\", \"pid\": \"1\"}},"
            " {\"name\": \"beta\", \"all\": {\"HasAgent\": \"1\", \"pid\": \"2\"}}]}");
        const QString out = dir->filePath("out");
        // (One partner after another, so that the second is the one killed.)
        const QStringList batch {"batch", bundle, "--partners", list, "--out", out, "--jobs", "1"};
        QCOMPARE(stamp(batch, "EVYR_TEST_KILL_AT=partner:2").status, -2);
        // Hidden is needed, since the work folder's name starts with a dot. A single entry means
        // that no Reader.app stands under its final name: a build gets that name when it is
        // finished, so a killed run leaves no half-made bundle that looks complete.
        const QStringList left =
            QDir(out + "/beta").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(left.size(), 1);
        QVERIFY(left.constFirst().startsWith(".evyr-stamp-work-"));

        const ToolRunner::Run again = stamp(batch);
        // Status 1 and not 2, because part of the batch succeeded: acme is refused as it exists
        // already, while beta is made.
        QCOMPARE(again.status, 1);
        // (The folder as the tool names it: its real path, /private/var/... on macOS.)
        QVERIFY2(again.out.contains("acme: FAILED: ")
                     && again.out.contains("/out/acme/Reader.app exists already"),
                 again.out);
        QVERIFY(again.out.contains("beta: ok"));
        // The output is cleared and the kill repeated, so that --skip-existing starts from the
        // same state as the plain rerun did: acme finished, and beta with a work folder only.
        QVERIFY(QDir(out).removeRecursively());

        QCOMPARE(stamp(batch, "EVYR_TEST_KILL_AT=partner:2").status, -2);
        const ToolRunner::Run skip = stamp(batch + QStringList {"--skip-existing"});
        QCOMPARE(skip.status, 0);
        QVERIFY(skip.out.contains("acme: kept"));
        for (const auto &[name, pid] :
             {qMakePair(QString("acme"), QString("1")), qMakePair(QString("beta"), QString("2"))}) {
            // The finished bundle and its build record are the complete contents of a partner's
            // folder. The exact list also shows that the leftover work folder is gone.
            QCOMPARE(QDir(out + '/' + name)
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     (QStringList {"Reader.app", "Reader.app.evyr-build.json"}));
            // The two partners have different pids, so reading them back shows that the kept and
            // the newly made bundle hold their own partner's data.
            EVyrMacDealer dealer(out + '/' + name + "/Reader.app/Contents/Resources");
            QVERIFY(dealer.setLanguageChange("en"));
            QCOMPARE(dealer.getPID(), pid);
        }
        // The same partner name comes with pid 9 where the existing bundle has 1. Reading 9
        // afterwards proves that --force replaced the bundle, which the exit status alone would
        // not.
        const ToolRunner::Run force =
            stamp({"batch", bundle, "--partners",
                   writeFile("other.json",
                             "{\"partners\": [{\"name\": \"acme\", \"all\": "
                             "{\"HasAgent\": \"1\", \"pid\": \"9\"}}]}"),
                   "--out", out, "--force"});
        QCOMPARE(force.status, 0);
        EVyrMacDealer dealer(out + "/acme/Reader.app/Contents/Resources");
        QVERIFY(dealer.setLanguageChange("en"));
        QCOMPARE(dealer.getPID(), QString("9"));
    }

    // Faults of the batch as a whole: refused once, nothing made.
    void batchRefused_data()
    {
        QTest::addColumn<QByteArray>("partners");
        QTest::addColumn<QString>("out"); // relative to the test folder
        QTest::addColumn<QString>("message");
        // On a file system that ignores letter case, as macOS's does by default, both names would
        // lead to one output folder. The list is refused whatever file system the test runs on.
        const QByteArray two = "{\"partners\": [{\"name\": \"acme\"}, {\"name\": \"ACME\"}]}";
        QTest::newRow("names equal but for letter case") << two << "out"
                                                         << "differ only in letter case";
        QTest::newRow("a partner named like the bundle")
            << QByteArray("{\"partners\": [{\"name\": \"acme\"}, {\"name\": \"reader.app\"}]}")
            << "out"
            << "partner 2 (\"reader.app\") is the bundle's own name";
        QTest::newRow("a partner named '.'")
            << QByteArray("{\"partners\": [{\"name\": \".\"}]}") << "out"
            << "names the output folder or the one above it";
        QTest::newRow("a name given twice")
            << QByteArray("{\"partners\": [{\"name\": \"acme\"}, {\"name\": \"acme\"}]}") << "out"
            << "partner 2 (\"acme\"): the name is given twice";
        // The two partners have the same mistake in their data. With nobody left to build for, the
        // run ends with status 2, unlike a batch in which some partners are good, which gives 1 in
        // json().
        QTest::newRow("every partner's data refused alike")
            << QByteArray("{\"partners\": [{\"name\": \"a\", \"all\": {\"BuyURL\": \"ftp://x\"}},"
                          " {\"name\": \"b\", \"all\": {\"BuyURL\": \"ftp://x\"}}]}")
            << "out"
            << "not a web address (http or https, with a host)";
        // partners.json is the list file that the test itself writes, so a folder below it cannot
        // be made and the system answers ENOTDIR, "Not a directory".
        QTest::newRow("--out that cannot be made, with the system's reason")
            << QByteArray("{\"partners\": [{\"name\": \"acme\"}]}") << "partners.json/out"
            << "partners.json/out: cannot make the folder: Not a directory";
        QTest::newRow("--out inside the bundle")
            << QByteArray("{\"partners\": [{\"name\": \"acme\"}]}") << "Reader.app/Contents/out"
            << "is inside the bundle";
    }

    void batchRefused()
    {
        QFETCH(QByteArray, partners);
        QFETCH(QString, out);
        QFETCH(QString, message);
        const ToolRunner::Run run =
            stamp({"batch", bundle, "--partners", writeFile("partners.json", partners), "--out",
                   dir->filePath(out)});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err);
        // An output folder that was not made and one that is empty both give an empty list, so
        // this check covers both.
        QCOMPARE(filesIn(dir->filePath(out)), QStringList());
        // The bundle's contents must be as before. For the row whose --out lies inside the bundle,
        // an empty folder "out" is expected in addition. It comes last because sorting by
        // QDir::Name minds letter case and puts "Resources" before "out".
        QCOMPARE(
            filesIn(bundle + "/Contents"),
            (QStringList {"Resources", "Resources/de.lproj", "Resources/de.lproj/InfoPlist.strings",
                          "Resources/en.lproj", "Resources/en.lproj/InfoPlist.strings"}
             + (out.startsWith("Reader.app") ? QStringList {"out"} : QStringList())));
    }

    // --sign: codesign found on PATH signs keeping the app's metadata (its designated
    // requirement for an identity of its own team, a secure timestamp for a real identity) and
    // verifies; a failure fails the run (put: exit 1, the files
    // stamped; batch: the partner, its copy removed); without codesign nothing is written.
    void sign_data()
    {
        QTest::addColumn<QString>("codesign"); // the fake's script; empty: none on PATH
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<int>("status");
        QTest::newRow("put, no codesign") << QString() << "put"
                                          << "Developer ID" << 2;
        QTest::newRow("put") << "exit 0"
                             << "put"
                             << "Developer ID" << 0;
        QTest::newRow("put, ad hoc") << "exit 0"
                                     << "put"
                                     << "-" << 0;
        QTest::newRow("put, codesign fails") << "exit 1"
                                             << "put"
                                             << "Developer ID" << 1;
        // This script fails just when its first argument is --verify. Signing succeeds and the
        // check after it does not, which must count as a failed signature too.
        QTest::newRow("put, the verification fails") << "case \"$1\" in --verify) exit 3;; esac"
                                                     << "put"
                                                     << "Developer ID" << 1;
        QTest::newRow("batch, codesign fails") << "exit 1"
                                               << "batch"
                                               << "Developer ID" << 2;
        // The app's designated requirement is kept only for an identity of its own team.
        const QString signer = "case \"$1\" in -d) echo TeamIdentifier=%1 >&2;; esac";
        // The fake answers the -d call with a team on standard error. ABCDE12345 is also the team
        // in the identity's brackets, so the requirements are kept. In the next row the app's team
        // is ZZZZZ99999 and they are left out.
        QTest::newRow("put, the app's own team")
            << signer.arg("ABCDE12345") << "put"
            << "Developer ID Application: Acme (ABCDE12345)" << 0;
        QTest::newRow("put, another team") << signer.arg("ZZZZZ99999") << "put"
                                           << "Developer ID Application: Acme (ABCDE12345)" << 0;
    }

    void sign()
    {
        QFETCH(QString, codesign);
        QFETCH(QString, command);
        QFETCH(QString, identity);
        QFETCH(int, status);
        const QString bin = dir->filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        if (!codesign.isEmpty()) {
            // Each call is logged with its arguments, one line per call, before the row's script
            // runs, so calls that fail are recorded too. $0 is the script's own path, which puts
            // the log at bin/codesign.log.
            const QString fake =
                writeFile("bin/codesign",
                          "#!/bin/sh\necho \"$@\" >> \"$0.log\"\n" + codesign.toUtf8() + "\n");
            QVERIFY(QFile::setPermissions(fake,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QString copy = dir->filePath("out/acme/Reader.app");
        const QStringList arguments = command == "put"
            ? QStringList {"put", bundle, "--agent", acme()}
            : QStringList {
                "batch",      bundle,
                "--out",      dir->filePath("out"),
                "--partners", writeFile("partners.json", "{\"partners\": [{\"name\": \"acme\"}]}")};
        // PATH is the test's folder alone, so a real codesign on the machine cannot be found. With
        // no fake written, the row stands for a system without the tool.
        const ToolRunner::Run run =
            stamp(arguments + QStringList {"--sign", identity}, "PATH='" + bin + "'");
        QCOMPARE(run.status, status);
        if (codesign.isEmpty()) {
            QVERIFY2(run.err.contains("--sign: codesign cannot run here"), run.err);
            verifyUntouched();
            return;
        }
        // The log ends with a line break, so the list has an empty last element. Reading it with
        // value() gives an empty array for a call that was not made, and the comparison fails
        // instead of the index.
        QList<QByteArray> calls = readAll(bin + "/codesign.log").split('\n');
        // An identity that names its team: the app's signer is asked first.
        const bool named = identity.endsWith(')');
        if (named) {
            QCOMPARE(calls.value(0), "-d --verbose=2 -- " + bundle.toUtf8());
            // With the question about the signer taken off, the signing call is at 0 and its
            // verification at 1 in every row.
            calls.removeFirst();
        }
        const bool sameTeam = named && codesign.contains("ABCDE12345");
        // (The copy as the tool names it: in its work folder under the real path of --out,
        // where it is signed before it is moved into place.)
        const QByteArray path = command == "put"
            ? bundle.toUtf8()
            : calls.value(0).mid(calls.value(0).lastIndexOf(' ') + 1);
        if (command == "batch")
            QVERIFY2(path.startsWith(QFileInfo(dir->filePath("out")).canonicalFilePath().toUtf8()
                                     + "/acme/.evyr-stamp-work-")
                         && path.endsWith("/Reader.app"),
                     path);
        // The complete command is compared, so an added or missing option fails. "requirements"
        // appears for an identity of the app's own team only, and the ad-hoc identity "-" gets no
        // --timestamp.
        QCOMPARE(calls.value(0),
                 "--force --sign " + identity.toUtf8()
                     + " --preserve-metadata=identifier,entitlements,"
                     + (sameTeam ? "requirements," : "") + "flags,runtime"
                     + (identity == "-" ? "" : " --timestamp") + " -- " + path);
        // The verification is expected where the signing call succeeded. That includes the rows
        // whose script begins with "case", even the one in which the verification then fails.
        if (status == 0 || codesign.startsWith("case"))
            QCOMPARE(calls.value(1), "--verify --strict --deep -- " + path);
        if (command == "put" && status == 1)
            QVERIFY2(run.err.contains("the files are stamped, but the bundle is not signed"),
                     run.err);
        if (command == "batch") {
            // The failed partner leaves neither a bundle nor its folder, so an unsigned copy
            // cannot be mistaken for a finished build.
            QVERIFY2(run.out.contains("acme: FAILED: codesign --force"), run.out);
            QVERIFY(!QFileInfo::exists(copy));
            QVERIFY(!QFileInfo::exists(dir->filePath("out/acme")));
        }
    }

    // --notarize and --dmg after --sign, with macOS's tools faked on PATH: the commands as
    // they run on the copy in its work folder, only an "Accepted" answer passing, the disk image
    // signed, notarized and stapled itself, the build record, and every refusal made before
    // anything is written.
    void notarizeAndPackage_data()
    {
        QTest::addColumn<QString>("xcrun"); // the fake xcrun's script; empty: none on PATH
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said"); // in the output
        // xcrun is called as "notarytool submit ...", so the action is its second argument. Other
        // calls, such as "stapler staple", match no case and end with success. arg() fills the
        // status into %1, and the id is the same for the app and the disk image.
        const QString answers =
            "case \"$2\" in submit) echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000001\"}';;"
            " wait) echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000001\", \"status\": \"%1\"}';;"
            " log) echo '{\"issues\": [{\"message\": \"The binary is not signed.\"}]}';; esac";
        // The service is busy for the first two submissions (HTTP 429), then takes them.
        const QString busy = "n=0; [ -f \"$0.busy\" ] && read n < \"$0.busy\";"
                             " case \"$2\" in submit) if [ \"$n\" -lt 2 ]; then"
                             " echo $((n + 1)) > \"$0.busy\";"
                             " echo 'Error: HTTP status code: 429. Too many requests.' >&2; exit 1;"
                             " fi; echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000001\"}';;"
                             " wait) echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000001\", "
                             "\"status\": \"Accepted\"}';; esac";
        const QStringList all {"--sign", "Developer ID", "--notarize", "ci", "--dmg"};
        QTest::newRow("signed, notarized, packaged")
            << answers.arg("Accepted") << all + QStringList {"--keychain", "/k/ci.keychain"} << 0
            << "[1/1] acme: ok";
        // The script counts in a file because each call is a new process. The first submission
        // finds no file and writes 1, the second writes 2, and the third is taken. The count stays
        // at 2, so the later submission of the disk image is taken at once.
        QTest::newRow("the service busy twice, then taking it")
            << busy << all << 0 << "the notary service is busy; asking again in 0.1 s";
        // The service's refusal of the first partner's build, or a step that fails before the
        // service has its submission, fails the batch (2), the refusal's log kept beside the
        // output.
        QTest::newRow("wait answers nothing, info answers Accepted")
            << "case \"$2\" in submit) echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000001\"}';;"
               " info) echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000001\", \"status\": "
               "\"Accepted\"}';; esac"
            << all << 0 << "[1/1] acme: ok";
        QTest::newRow("the service answers Invalid")
            << answers.arg("Invalid") << all << 2
            << "the notary service answered Invalid for submission "
               "5e1f0c0a-1d2b-4c3d-8e4f-000000000001; its log is saved at "
               "OUT/acme.notary-log.json; its log: {\"issues\": "
               "[{\"message\": \"The binary is not signed.\"}]}";
        // The submission fails without printing an id, so there is nothing to wait for. The test
        // checks that no wait call follows.
        QTest::newRow("notarytool fails") << "case \"$2\" in submit) exit 1;; esac" << all << 2
                                          << "acme: FAILED: xcrun notarytool submit";
        QTest::newRow("--notarize without --sign")
            << "exit 0" << QStringList {"--notarize", "ci"} << 2 << "--notarize needs --sign";
        QTest::newRow("--notarize, ad hoc")
            << "exit 0" << QStringList {"--sign", "-", "--notarize", "ci"} << 2
            << "rejects ad-hoc signatures";
        QTest::newRow("--keychain without --sign or --notarize")
            << "exit 0" << QStringList {"--keychain", "k"} << 2
            << "give it with --sign IDENTITY or --notarize";
        // The ad-hoc identity "-" is not looked up in a keychain, and without --notarize nothing
        // else would use the option, so it is refused and not ignored.
        QTest::newRow("--keychain with the ad-hoc identity alone")
            << "exit 0" << QStringList {"--sign", "-", "--keychain", "k"} << 2
            << "give it with --sign IDENTITY or --notarize";
        QTest::newRow("no xcrun") << QString() << all << 2 << "xcrun cannot run here";
    }

    void notarizeAndPackage()
    {
        QFETCH(QString, xcrun);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QString, said);
        const QString bin = dir->filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        const auto fake = [&](const QString &name, const QByteArray &script) {
            const QString path =
                writeFile("bin/" + name, "#!/bin/sh\necho \"$@\" >> \"$0.log\"\n" + script + "\n");
            return QFile::setPermissions(path,
                                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        // The loop in the hdiutil script walks through the arguments and leaves the last one, the
        // image's path, in $last. Writing "image" there gives the later steps a file to sign,
        // staple and move, and the test bytes to look for.
        QVERIFY(fake("codesign", "exit 0") && fake("ditto", "exit 0")
                && fake("hdiutil", "for last; do :; done; echo image > \"$last\""));
        if (!xcrun.isEmpty())
            QVERIFY(fake("xcrun", xcrun.toUtf8()));
        const QString out = dir->filePath("out");
        // Both variables go into the one export command that stamp() builds. The short pauses keep
        // the row with the busy service quick: it expects 0.1 s between attempts.
        const ToolRunner::Run run =
            stamp(QStringList {"batch", bundle, "--out", out, "--partners",
                               writeFile("partners.json", "{\"partners\": [{\"name\": \"acme\"}]}")}
                      + options,
                  "EVYR_TEST_SHORT_PAUSES=1 PATH='" + bin + "'");
        QCOMPARE(run.status, status);
        QVERIFY2((run.out + run.err)
                     .contains(said.replace("OUT", QFileInfo(out).canonicalFilePath()).toUtf8()),
                 run.out + run.err);
        const QString copy = QFileInfo(out).canonicalFilePath() + "/acme/Reader.app";
        // Signing is the first step that works on a copy, so a missing codesign log means that the
        // run was refused before it. Those rows end here, since there are no calls to check.
        if (!QFileInfo::exists(bin + "/codesign.log")) {
            // Refused before anything was written.
            QCOMPARE(status, 2);
            verifyUntouched();
            QVERIFY(!QFileInfo::exists(copy));
            QVERIFY(!QFileInfo::exists(bin + "/codesign.log"));
            return;
        }
        // Every step ran on the copy in its work folder.
        QList<QByteArray> xcrunCalls = readAll(bin + "/xcrun.log").split('\n');
        const QByteArray dittoCall = readAll(bin + "/ditto.log");
        // Split at blanks, the logged call is -c, -k, --keepParent, the bundle and the archive, so
        // element 3 is the bundle. Taking "/Reader.app" off its end leaves the work folder, from
        // which the paths expected below are built.
        const QByteArray work =
            dittoCall.split(' ').value(3).chopped(QByteArray("/Reader.app").size());
        QVERIFY2(work.startsWith(QFileInfo(out).canonicalFilePath().toUtf8()
                                 + "/acme/.evyr-stamp-work-"),
                 dittoCall);
        const QByteArray archive = work + "/Reader.app.notarize.zip";
        QCOMPARE(dittoCall, "-c -k --keepParent " + work + "/Reader.app " + archive + '\n');
        // The end that every notarytool call shares. Building it once makes submit, wait and info
        // be checked for the same account and keychain.
        const QByteArray account = " --keychain-profile ci"
            + QByteArray(options.contains("--keychain") ? " --keychain /k/ci.keychain" : "")
            + " --output-format json";
        // A busy service is asked again; the submission does not wait, wait does.
        while (xcrunCalls.value(1).startsWith("notarytool submit "))
            xcrunCalls.removeFirst();
        QCOMPARE(xcrunCalls.value(0), "notarytool submit " + archive + account);
        if (xcrun.contains("submit) exit 1"))
            QCOMPARE(xcrunCalls.size(), 2); // no wait on a submission never made
        else
            QCOMPARE(xcrunCalls.value(1),
                     "notarytool wait 5e1f0c0a-1d2b-4c3d-8e4f-000000000001" + account);
        if (xcrun.contains("info)")) {
            // When wait gives no answer the tool has to ask with info, and for the same
            // submission. The call is checked and then removed, so that the indexes below fit this
            // row and the others alike.
            QCOMPARE(xcrunCalls.value(2),
                     "notarytool info 5e1f0c0a-1d2b-4c3d-8e4f-000000000001" + account);
            xcrunCalls.removeAt(2);
        }
        // The work folder has to be gone whether the partner succeeded or failed, so this stands
        // before the two cases part.
        QVERIFY(!QFileInfo::exists(work));
        // A refused build leaves no bundle and no partner folder. The notary log lies beside that
        // folder, as OUT/acme.notary-log.json, and so outlives its removal.
        if (status != 0) {
            QVERIFY(!QFileInfo::exists(copy));
            QVERIFY(!QFileInfo::exists(out + "/acme"));
            if (said.contains("notary-log.json"))
                QCOMPARE(
                    readAll(out + "/acme.notary-log.json"),
                    QByteArray("{\"issues\": [{\"message\": \"The binary is not signed.\"}]}\n"));
            return;
        }
        // The ticket is stapled to the app before the image is made from it, so the app inside the
        // image carries its own.
        QCOMPARE(xcrunCalls.value(2), "stapler staple " + work + "/Reader.app");
        QCOMPARE(readAll(bin + "/hdiutil.log"),
                 "create -volname Reader -srcfolder " + work + "/Reader.app -ov -format UDZO "
                     + work + "/Reader.dmg\n");
        // --keychain reaches codesign too: the identity is looked for there.
        const QByteArray keychain =
            options.contains("--keychain") ? " --keychain /k/ci.keychain" : "";
        QVERIFY2(
            readAll(bin + "/codesign.log")
                .split('\n')
                .value(0)
                .endsWith("flags,runtime --timestamp" + keychain + " -- " + work + "/Reader.app"),
            readAll(bin + "/codesign.log"));
        // Signing the app is call 0 and verifying it call 1, so the image's signature is call 2.
        // It has no --preserve-metadata, since a new image has no earlier signature to keep
        // anything from.
        QCOMPARE(readAll(bin + "/codesign.log").split('\n').value(2),
                 "--force --sign Developer ID --timestamp" + keychain + " -- " + work
                     + "/Reader.dmg");
        QCOMPARE(xcrunCalls.value(3), "notarytool submit " + work + "/Reader.dmg" + account);
        // "notarytool wait " is 16 characters long, and comparing just these shows that the
        // image's submission is waited for as well.
        QCOMPARE(xcrunCalls.value(4).left(16), QByteArray("notarytool wait "));
        // In this row the image's wait also stays unanswered. With the app's info call already
        // removed, the list runs submit, wait, staple, submit, wait, info, so the second info is
        // at 5.
        if (xcrun.contains("info)"))
            xcrunCalls.removeAt(5);
        QCOMPARE(xcrunCalls.value(5), "stapler staple " + work + "/Reader.dmg");
        // The fake hdiutil's own bytes at the final place show that the image made in the work
        // folder was the one moved beside the bundle.
        QCOMPARE(readAll(out + "/acme/Reader.dmg"), QByteArray("image\n"));
        // The record lies next to the bundle and not in it, where an added file would break the
        // signature. It is read from the disk as a later step would find it.
        const QJsonObject steps = QJsonDocument::fromJson(readAll(copy + ".evyr-build.json"))
                                      .object()
                                      .value("steps")
                                      .toObject();
        QCOMPARE(steps.value("signed").toObject().value("identity").toString(),
                 QString("Developer ID"));
        QCOMPARE(steps.value("notarized").toObject().value("submission").toString(),
                 QString("5e1f0c0a-1d2b-4c3d-8e4f-000000000001"));
        QCOMPARE(steps.value("notarized").toObject().value("status").toString(),
                 QString("Accepted"));
        QVERIFY(steps.value("stapled").toBool());
        // The image is recorded by name and not by full path, so the entry still holds when the
        // partner's folder is moved.
        QCOMPARE(steps.value("diskImage").toObject().value("path").toString(),
                 QString("Reader.dmg"));
    }

    // N shards of a batch (the jobs of a CI matrix) make every partner once, whatever N.
    void shards()
    {
        // Seven partners do not divide evenly by 2, 3 or 4, so shards of unequal size are covered:
        // a split that rounds wrongly would drop a partner or make one twice.
        QByteArray list = "{\"partners\": [";
        for (int i = 0; i < 7; ++i)
            list += QByteArray(i ? "," : "") + "{\"name\": \"p" + QByteArray::number(i)
                + "\", \"all\": {\"HasAgent\": \"1\"}}";
        const QString partners = writeFile("partners.json", list + "]}");
        for (int count = 1; count <= 4; ++count) {
            // Each shard count gets an output folder of its own, shared by its shards. Builds of
            // an earlier count would otherwise stand in the way.
            const QString out = dir->filePath("out" + QString::number(count));
            QStringList made;
            for (int index = 1; index <= count; ++index) {
                const ToolRunner::Run run =
                    stamp({"batch", bundle, "--partners", partners, "--out", out, "--shard",
                           QString::number(index) + '/' + QString::number(count)});
                QCOMPARE(run.status, 0);
                for (const QByteArray &line : run.out.split('\n')) {
                    // A progress line looks like "[1/4] p0: ok, ...". The second word is "p0:",
                    // and taking its last character off gives the name.
                    if (line.contains(": ok, "))
                        made << QString::fromUtf8(line).section(' ', 1, 1).chopped(1);
                }
            }
            // The shards report in their own order, so the names are sorted first. Comparing the
            // complete list finds a missing partner and a repeated one.
            made.sort();
            QCOMPARE(made, (QStringList {"p0", "p1", "p2", "p3", "p4", "p5", "p6"}));
            QCOMPARE(QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 7);
        }
        // Shard 5 of 4 does not exist. It must be refused: a run that made nothing and reported
        // success would hide a mistake in a CI setup.
        QCOMPARE(stamp({"batch", bundle, "--partners", partners, "--out", dir->filePath("x"),
                        "--shard", "5/4"})
                     .status,
                 2);
    }

    // verify reads finished builds back: every partner's exactly, a tampered one named, a
    // signed one whose agent file changed after signing named too.
    void verify()
    {
        const QString list = writeFile(
            "partners.json",
            "{\"partners\": [{\"name\": \"acme\", \"all\": {\"HasAgent\": \"1\", \"pid\": \"1\"}},"
            " {\"name\": \"beta\", \"all\": {\"HasAgent\": \"1\", \"pid\": \"2\"}}]}");
        const QString out = dir->filePath("out");
        QCOMPARE(stamp({"batch", bundle, "--partners", list, "--out", out}).status, 0);
        const ToolRunner::Run clean = stamp({"verify", out, "--partners", list});
        QCOMPARE(clean.status, 0);
        QVERIFY2(clean.out.contains("verify: 2 ok, 0 failed"), clean.out);

        const QString beta = out + "/beta/Reader.app/Contents/Resources";
        // One value differs from the partner's and one entry is added that the partner does not
        // give. These are separate findings, and the two checks at the end ask for a line about
        // each.
        QVERIFY(AgentFixture::write(
            beta, "de", "\"HasAgent\" = \"1\";\n\"pid\" = \"3\";\n\"MainPid\" = \"9\";\n"));
        const ToolRunner::Run tampered = stamp({"verify", out, "--partners", list});
        QCOMPARE(tampered.status, 1);
        // The other partner is still reported as ok, so one bad build does not keep the rest from
        // being judged.
        QVERIFY2(tampered.out.contains("ok acme:"), tampered.out);
        QVERIFY(tampered.out.contains("FAILED beta: "
                                      + QFile::encodeName(AgentFixture::agentFile(beta, "de"))
                                      + ": the module reads pid as \"3\", not \"2\""));
        QVERIFY(tampered.out.contains("reads MainPid as \"9\", which the partner does not give"));

        // A seal of the build as signed, then a change after signing.
        const QString acme = out + "/acme/Reader.app";
        const QString agent =
            writeFile("acme.json", "{\"all\": {\"HasAgent\": \"1\", \"pid\": \"1\"}}");
        // The seal is made from the files as they stand here, so it has to come before the change
        // below. The verify that follows shows that the seal matches, which makes the later
        // failure the work of that change.
        QVERIFY(SealFixture::sealAgentFiles(acme + "/Contents", {"en", "de"}));
        QCOMPARE(stamp({"verify", acme, "--agent", agent}).status, 0);
        QFile::remove(AgentFixture::agentFile(acme + "/Contents/Resources", "en"));
        // HasAgent and pid are still what the partner gives, so a check of the agent data finds
        // nothing wrong. The extra entry changes the file's bytes, and only the comparison with
        // the seal can tell.
        QVERIFY(AgentFixture::write(acme + "/Contents/Resources", "en",
                                    "\"HasAgent\" = \"1\";\n\"pid\" = \"1\";\n\"x\" = \"y\";\n"));
        const ToolRunner::Run unsealed = stamp({"verify", acme, "--agent", agent});
        QCOMPARE(unsealed.status, 1);
        QVERIFY2(unsealed.out.contains("InfoPlist.strings: modified against the signature seal"),
                 unsealed.out);
    }

    // Each entry Apple reads other than the partner gives is one difference, in the text and
    // in the JSON, wherever it stands on its line.
    void verifyAppleOnce_data()
    {
        QTest::addColumn<QByteArray>("deFile");
        QTest::newRow("second on its line")
            << QByteArray("\"HasAgent\" = \"1\"; \"pid\" = \"3\";\n");
        QTest::newRow("a blank before the semicolon")
            << QByteArray("\"HasAgent\" = \"1\";\n\"pid\" = \"3\" ;\n");
        // The same entry stands twice with the same wrong value and must still be reported as one
        // difference.
        QTest::newRow("read twice") << QByteArray("\"HasAgent\" = \"1\";\n\"pid\" = \"3\";\n"
                                                  "\"pid\" = \"3\";\n");
    }

    void verifyAppleOnce()
    {
        QFETCH(QByteArray, deFile);
        const QString agent = partner("{\"all\": {\"HasAgent\": \"1\", \"pid\": \"7\"}}");
        QCOMPARE(stamp({"put", bundle, "--agent", agent}).status, 0);
        // The put before gives both languages the right data. Then the German file alone is
        // replaced, so the difference counted below can come from no other file.
        QVERIFY(AgentFixture::write(resources, "de", deFile));
        const ToolRunner::Run text = stamp({"verify", bundle, "--agent", agent});
        QCOMPARE(text.status, 1);
        QCOMPARE(QString::fromUtf8(text.out).count("Apple reads pid as \"3\""), 1);
        const ToolRunner::Run json =
            stamp({"verify", bundle, "--agent", agent, "--format", "json"});
        QCOMPARE(json.status, 1);
        int apple = 0;
        const QJsonObject result =
            QJsonDocument::fromJson(json.out).object().value("partners").toArray().at(0).toObject();
        // The comparison yields a bool, so each matching difference adds 1. The reading is asked
        // for as well as the key, because the module's own reading of pid may be listed beside
        // Apple's.
        for (const QJsonValue &difference : result.value("differences").toArray())
            apple += difference.toObject().value("reading").toString() == "apple"
                && difference.toObject().value("key").toString() == "pid";
        QCOMPARE(apple, 1);
    }

    // A folder the module never reads gets no partner data, as put's note says: what put does
    // to its file, taking an earlier partner's data out, is said as that, never as a stamp.
    void putSaysWhatItDoesToUnreadFolders()
    {
        // The folder is not in the module's language table, yet its file holds an earlier
        // partner's channel. That has to be taken out, although no new data is written there.
        QVERIFY(AgentFixture::write(resources, "en-US",
                                    "\"CFBundleName\" = \"R\";\n\"ChannelString\" = \"RIVAL\";\n"));
        const ToolRunner::Run put =
            stamp({"put", bundle, "--agent",
                   partner("{\"all\": {\"HasAgent\": \"1\", \"pid\": \"7\"}}")});
        QCOMPARE(put.status, 0);
        const QByteArray file = AgentFixture::agentFile(resources, "en-US").toUtf8();
        QVERIFY2(put.out.contains("en-US.lproj: not a folder of the module's language table"),
                 put.out);
        // The run does change this file, so the wording is what is tested: "stamped" would claim
        // that the partner's data is in it.
        QVERIFY2(!put.out.contains("stamped " + file), put.out);
        QVERIFY2(put.out.contains("took the earlier agent data out of " + file), put.out);
        QCOMPARE(readAll(file), QByteArray("\"CFBundleName\" = \"R\";\n"));
    }

    // --format json: one document on standard output, every field a CI job reads, for put,
    // batch and verify; the progress lines on standard error.
    void json()
    {
        const ToolRunner::Run put = stamp({"put", bundle, "--agent", acme(), "--format", "json"});
        QCOMPARE(put.status, 0);
        QVERIFY2(put.err.contains("stamped "), put.err);
        QJsonParseError error;
        const QJsonObject document = QJsonDocument::fromJson(put.out, &error).object();
        // The parser reports an error when more text follows the document, so this also shows that
        // no progress line got into standard output.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(document.value("command").toString(), QString("put"));
        QCOMPARE(document.value("exitStatus").toInt(), 0);
        const QJsonObject result = document.value("partners").toArray().at(0).toObject();
        QCOMPARE(result.value("status").toString(), QString("ok"));
        QCOMPARE(result.value("output").toString(), bundle);
        // isNull() is false for a field that is absent, so "signed" has to be there with the value
        // null when --sign was not given.
        QVERIFY(result.value("signed").isNull());
        const QJsonArray files = result.value("files").toArray();
        QCOMPARE(files.size(), 2);
        for (const QJsonValue &file : files) {
            const QString path = file.toObject().value("path").toString();
            QCOMPARE(file.toObject().value("change").toString(), QString("written"));
            // The hash is worked out anew from the file on disk, so the reported one must belong
            // to the bytes that were finally written.
            QCOMPARE(file.toObject().value("sha256").toString().toLatin1(),
                     QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex());
        }
        const QJsonObject english = result.value("read").toArray().at(0).toObject(); // table order
        QCOMPARE(english.value("code").toString(), QString("en"));
        QCOMPARE(english.value("channel").toString(), QString("ACME"));
        QCOMPARE(english.value("pid").toString(), QString("7"));
        QCOMPARE(english.value("seal").toString(), QString("unsigned"));
        QCOMPARE(english.value("extras").toObject().value("CFBundleName").toString(),
                 QString("Reader"));

        const QString list =
            writeFile("partners.json",
                      "{\"partners\": [{\"name\": \"acme\", \"all\": {\"HasAgent\": \"1\"}},"
                      " {\"name\": \"bad\", \"all\": {\"HasAgent\": \"0\"}}]}");
        const QString out = dir->filePath("out");
        const ToolRunner::Run batch =
            stamp({"batch", bundle, "--partners", list, "--out", out, "--format", "json"});
        // Status 1 because acme was made and bad was not. The document repeats the status, so a
        // job that keeps only the JSON still has it.
        QCOMPARE(batch.status, 1);
        const QJsonObject batchDocument = QJsonDocument::fromJson(batch.out).object();
        QCOMPARE(batchDocument.value("exitStatus").toInt(), 1);
        QStringList statuses;
        for (const QJsonValue &partner : batchDocument.value("partners").toArray())
            statuses << partner.toObject().value("name").toString() + ' '
                    + partner.toObject().value("status").toString();
        QCOMPARE(statuses, (QStringList {"acme ok", "bad failed"})); // in the list's order

        // Runs on the output of the batch above, where bad has no build. Such a partner must be
        // listed as failed and not left out.
        const ToolRunner::Run verify =
            stamp({"verify", out, "--partners", list, "--format", "json"});
        QCOMPARE(verify.status, 1);
        statuses.clear();
        for (const QJsonValue &partner :
             QJsonDocument::fromJson(verify.out).object().value("partners").toArray())
            statuses << partner.toObject().value("name").toString() + ' '
                    + partner.toObject().value("status").toString();
        QCOMPARE(statuses, (QStringList {"acme ok", "bad failed"}));
    }

    // rm whose removal of a file put created fails puts every file back as it was before rm.
    void rmRemoveFails()
    {
        // The language folder is empty, so put has to create its file. That gives rm a file to
        // delete in addition to those in which it takes entries out.
        QVERIFY(QDir().mkpath(resources + "/fr.lproj"));
        QCOMPARE(stamp({"put", bundle, "--agent", acme()}).status, 0);
        const QString fr = AgentFixture::agentFile(resources, "fr");
        // These are the bytes after put and before rm, which is the state a failed rm has to
        // restore. Comparing with en from the top of the file would test the wrong one.
        const QByteArray stampedEn = readAll(AgentFixture::agentFile(resources, "en"));
        const QByteArray created = readAll(fr);
        QVERIFY(created.startsWith("/* Written by evyr-stamp put;"));
        const ToolRunner::Run run = stamp({"rm", bundle}, "EVYR_TEST_FAIL_AT=remove:1");
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("fr.lproj/InfoPlist.strings: cannot remove it: Input/output "
                                  "error; every file is as it was"),
                 run.err);
        QCOMPARE(readAll(fr), created);
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")), stampedEn);
        // The same command without the injected failure now succeeds. The failed run therefore
        // left the bundle in a state from which rm can simply be repeated.
        QCOMPARE(stamp({"rm", bundle}).status, 0);
        QVERIFY(!QFileInfo::exists(fr));
    }

    // A run that changes nothing says so and asks for no new signature.
    void nothingToChange()
    {
        QCOMPARE(stamp({"put", bundle, "--agent", acme()}).status, 0);
        const ToolRunner::Run again = stamp({"put", bundle, "--agent", acme()});
        QCOMPARE(again.status, 0);
        // The complete output is compared, so a request to sign again, or any other line after
        // this one, would fail the test.
        QCOMPARE(again.out, "nothing to change in " + QFile::encodeName(bundle) + "\n");
    }
};

QTEST_GUILESS_MAIN(TestStampSafety)
#include "tst_evyrstampsafety.moc"
