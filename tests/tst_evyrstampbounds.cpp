// Where evyr-stamp may write, one fault per row: nothing outside the bundle it stamps (a link
// above the language folder, a link rm meets, a folder swapped for a link while put runs),
// nothing a batch copy shares with the source or another partner (a link out of the bundle),
// no source lost to its own output folder, no partner's build through a link planted in the
// output folder, and a copy's modes as the source's whatever the umask.
#include "agentfixture.h"
#include "moduletest.h"
#include "toolrunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#endif

namespace {

// Every entry of a folder tree (links not followed) with its bytes, a link's target or "dir".
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    const QFileInfoList infos = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : infos) {
        if (info.isSymLink()) {
            entries.insert(info.fileName(), "-> " + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            entries.insert(info.fileName(), "dir");
            const QMap<QString, QByteArray> inner = snapshot(info.filePath());
            for (auto it = inner.cbegin(); it != inner.cend(); ++it)
                entries.insert(info.fileName() + '/' + it.key(), it.value());
        } else {
            QFile file(info.filePath());
            entries.insert(info.fileName(),
                           file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?"));
        }
    }
    return entries;
}

int modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

const QByteArray en =
    "\"CFBundleName\" = \"Reader\";\n\"HasAgent\" = \"1\";\n\"ChannelString\" = \"OLD\";\n";
const QByteArray acmeList =
    "{\"partners\": [{\"name\": \"acme\", \"all\": {\"HasAgent\": \"1\", \"pid\": \"1\"}},"
    " {\"name\": \"beta\", \"all\": {\"HasAgent\": \"1\", \"pid\": \"2\"}}]}";

} // namespace

class TestStampBounds : public ModuleTest
{
    Q_OBJECT

private:
    QString bundle;
    QString elsewhere; ///< a folder outside the bundle, which no run may change

    ToolRunner::Run stamp(const QStringList &arguments, const QString &shellPrefix = QString())
    {
        return ToolRunner::run(QStringLiteral(EVYR_STAMP_HOOKED), arguments, 120000, shellPrefix);
    }

    QString agent(const QByteArray &pid)
    {
        return writeFile("agent" + pid + ".json",
                         "{\"all\": {\"HasAgent\": \"1\", \"ChannelString\": \"ACME\", \"pid\": \""
                             + pid + "\"}}");
    }

    // Moves what is at relative (inside the bundle) to elsewhere and puts a link to it in its
    // place: absolute, or relative to the link's folder.
    bool linkOut(const QString &relative, bool absolute = true)
    {
        const QString place = bundle + '/' + relative;
        const QString target = elsewhere + '/' + QFileInfo(relative).fileName();
        return QFile::rename(place, target)
            && QFile::link(absolute
                               ? target
                               : QDir(QFileInfo(place).absolutePath()).relativeFilePath(target),
                           place);
    }

private Q_SLOTS:
    void init()
    {
        ModuleTest::init();
        bundle = dir->filePath("Reader.app");
        resources = bundle + "/Contents/Resources";
        elsewhere = dir->filePath("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(AgentFixture::write(resources, "en", en));
        QVERIFY(AgentFixture::write(resources, "de", en));
        // A framework's links, which stay inside the bundle: copied as they are.
        const QString framework = bundle + "/Contents/Frameworks/Kit.framework";
        QVERIFY(QDir().mkpath(framework + "/Versions/A"));
        QVERIFY(
            writeFile("Reader.app/Contents/Frameworks/Kit.framework/Versions/A/Kit", "kit").size());
        QVERIFY(QFile::link("A", framework + "/Versions/Current"));
        QVERIFY(QFile::link("Versions/Current/Kit", framework + "/Kit"));
    }

    // put and rm write only through the bundle's own folders: a link on the way to an agent
    // file, above its language folder too, is refused, and nothing out there changes.
    void linkOnTheWay_data()
    {
        QTest::addColumn<QString>("link"); // relative to the bundle
        QTest::addColumn<QStringList>("command");
        QTest::newRow("put --fix, Contents/Resources a link out")
            << "Contents/Resources" << QStringList {"put", "--fix", "--agent", "AGENT"};
        QTest::newRow("put, Contents a link out")
            << "Contents" << QStringList {"put", "--agent", "AGENT"};
        QTest::newRow("put --follow-links, Contents a link out")
            << "Contents" << QStringList {"put", "--follow-links", "--agent", "AGENT"};
        QTest::newRow("rm --lang en, en.lproj a link out")
            << "Contents/Resources/en.lproj" << QStringList {"rm", "--lang", "en"};
        QTest::newRow("rm, Contents/Resources a link out")
            << "Contents/Resources" << QStringList {"rm"};
    }

    void linkOnTheWay()
    {
        QFETCH(QString, link);
        QFETCH(QStringList, command);
        QVERIFY(linkOut(link));
        const QMap<QString, QByteArray> before = snapshot(elsewhere);
        command.replaceInStrings("AGENT", agent("7"));
        command.insert(1, bundle);
        const ToolRunner::Run run = stamp(command);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(QFile::encodeName(bundle + '/' + link) + " is a symbolic link"),
                 run.err);
        QCOMPARE(snapshot(elsewhere), before);
    }

    // A folder swapped for a link to a folder outside while put runs, again and again: every
    // write lands in the bundle's own folder or is refused, never out there.
    void swappedFolder()
    {
#ifndef Q_OS_LINUX
        QSKIP("renameat2 (RENAME_EXCHANGE) swaps a folder for a link atomically on Linux only");
#else
        const QByteArray outside = "\"ChannelString\" = \"OUTSIDE\";\n";
        QVERIFY(writeFile("elsewhere/InfoPlist.strings", outside).size());
        const QByteArray folder = QFile::encodeName(resources + "/en.lproj");
        const QByteArray swap = QFile::encodeName(resources + "/swap");
        QVERIFY(::symlink(QFile::encodeName(elsewhere).constData(), swap.constData()) == 0);
        std::atomic<bool> stop {false};
        std::atomic<int> swaps {0};
        std::thread swapper([&] {
            const long exchange = 1 << 1; // RENAME_EXCHANGE
            while (!stop) {
                if (::syscall(SYS_renameat2, AT_FDCWD, folder.constData(), AT_FDCWD,
                              swap.constData(), exchange)
                    == 0)
                    ++swaps;
            }
        });
        QElapsedTimer timer;
        timer.start();
        int runs = 0;
        int stamped = 0;
        QByteArray now;
        while (timer.elapsed() < 3000 && now.isEmpty()) {
            const ToolRunner::Run run =
                stamp({"put", bundle, "--lang", "en", "--agent", agent(runs % 2 ? "1" : "2")});
            ++runs;
            stamped += run.status == 0;
            QFile file(elsewhere + "/InfoPlist.strings");
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != outside
                || QDir(elsewhere).entryList(QDir::Files | QDir::Hidden).size() != 1)
                now = "changed by run " + QByteArray::number(runs) + " ("
                    + QByteArray::number(stamped) + " stamped before)";
        }
        stop = true;
        swapper.join();
        if (swaps == 0)
            QSKIP("this file system cannot exchange a folder and a link (renameat2)");
        QVERIFY2(now.isEmpty(), now.constData());
        QCOMPARE(snapshot(elsewhere).keys(), QStringList {"InfoPlist.strings"});
#endif
    }

    // A batch refuses before anything is written: a link that leads out of the bundle (every
    // copy would share what it leads to), a source inside its own output folder (a partner's
    // copy would replace it), a partner folder in the output folder that is a link.
    void batchRefused_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("Contents/Resources an absolute link out")
            << "absolute Contents/Resources" << QStringList()
            << "Reader.app/Contents/Resources is a symbolic link to ";
        QTest::newRow("a relative link out")
            << "relative Contents/Frameworks" << QStringList()
            << "Reader.app/Contents/Frameworks is a symbolic link to ";
        QTest::newRow("an absolute link to a place inside the bundle")
            << "inside" << QStringList() << "Reader.app/Contents/Home is a symbolic link to ";
        QTest::newRow("the source inside --out/acme, --force")
            << "source in out" << QStringList {"--force"} << " is inside the output folder ";
        QTest::newRow("the source inside --out/acme, --skip-existing")
            << "source in out" << QStringList {"--skip-existing"}
            << " is inside the output folder ";
        QTest::newRow("--out/acme a link to another folder")
            << "planted" << QStringList() << "out/acme is a symbolic link to ";
    }

    void batchRefused()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        const QString out = dir->filePath("out");
        if (fault.startsWith("absolute") || fault.startsWith("relative"))
            QVERIFY(linkOut(fault.section(' ', 1), fault.startsWith("absolute")));
        if (fault == "inside")
            QVERIFY(QFile::link(bundle + "/Contents/Frameworks", bundle + "/Contents/Home"));
        if (fault == "planted") {
            QVERIFY(QDir().mkpath(out));
            QVERIFY(QFile::link(elsewhere, out + "/acme"));
        }
        if (fault == "source in out") {
            QVERIFY(QDir().mkpath(out + "/acme"));
            QVERIFY(QFile::rename(bundle, out + "/acme/Reader.app"));
            bundle = out + "/acme/Reader.app";
        }
        const QMap<QString, QByteArray> outside = snapshot(elsewhere);
        const QMap<QString, QByteArray> source = snapshot(bundle);
        const QMap<QString, QByteArray> made = snapshot(out);
        const ToolRunner::Run run =
            stamp(QStringList {"batch", bundle, "--partners", writeFile("partners.json", acmeList),
                               "--out", out}
                  + options);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err);
        QCOMPARE(snapshot(elsewhere), outside);
        QCOMPARE(snapshot(bundle), source);
        QCOMPARE(snapshot(out), made);
    }

    // A copy's files and folders get the source's mode bits under the strictest umask, and an
    // agent file the stamp makes there its folder's.
    void copyModes_data()
    {
        QTest::addColumn<QString>("path"); // relative to the bundle
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("folder"); // fr.lproj's mode
        QTest::newRow("an executable, 0755") << "Contents/MacOS/Reader" << 0755 << 0755;
        QTest::newRow("a file, 0644") << "Contents/Info.plist" << 0644 << 0755;
        QTest::newRow("a file for its group, 0640") << "Contents/PkgInfo" << 0640 << 0755;
        QTest::newRow("a folder, 0755") << "Contents/MacOS" << 0755 << 0755;
        QTest::newRow("a read-only folder, 0555") << "Contents/Library" << 0555 << 0755;
        QTest::newRow("an agent file the stamp makes: its folder's 0755 but for execution")
            << "Contents/Resources/fr.lproj/InfoPlist.strings" << 0644 << 0755;
        QTest::newRow("an agent file the stamp makes in a folder of 0777: writable by its owner")
            << "Contents/Resources/fr.lproj/InfoPlist.strings" << 0644 << 0777;
    }

    void copyModes()
    {
        QFETCH(QString, path);
        QFETCH(int, mode);
        QFETCH(int, folder);
        QVERIFY(QDir().mkpath(bundle + "/Contents/Library"));
        QVERIFY(QDir().mkpath(bundle + "/Contents/MacOS"));
        for (const char *file : {"Contents/MacOS/Reader", "Contents/Info.plist", "Contents/PkgInfo",
                                 "Contents/Library/x"})
            QVERIFY(writeFile(QLatin1String("Reader.app/") + file, "x").size());
        QVERIFY(QDir().mkpath(resources + "/fr.lproj"));
        QVERIFY(::chmod(QFile::encodeName(resources + "/fr.lproj").constData(), mode_t(folder))
                == 0);
        if (QFileInfo::exists(bundle + '/' + path))
            QVERIFY(::chmod(QFile::encodeName(bundle + '/' + path).constData(), mode_t(mode)) == 0);
        const QString out = dir->filePath("out");
        const ToolRunner::Run run = stamp(
            {"batch", bundle, "--partners", writeFile("partners.json", acmeList), "--out", out},
            "umask 077;");
        QCOMPARE(run.status, 0);
        for (const QString partner : {"acme", "beta"})
            QCOMPARE(modeOf(out + '/' + partner + "/Reader.app/" + path), mode);
        // The framework's links are copied as they are, and lead inside the copy.
        const QString kit = out + "/acme/Reader.app/Contents/Frameworks/Kit.framework";
        QVERIFY(QFileInfo(kit + "/Kit").isSymLink());
        QCOMPARE(QFileInfo(kit + "/Kit").canonicalFilePath(),
                 QFileInfo(kit + "/Versions/A/Kit").canonicalFilePath());
        ::chmod(QFile::encodeName(bundle + "/Contents/Library").constData(), 0755);
        ::chmod(QFile::encodeName(out + "/acme/Reader.app/Contents/Library").constData(), 0755);
        ::chmod(QFile::encodeName(out + "/beta/Reader.app/Contents/Library").constData(), 0755);
    }
};

QTEST_GUILESS_MAIN(TestStampBounds)
#include "tst_evyrstampbounds.moc"
