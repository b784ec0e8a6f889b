// Whatever stands where an agent file (or the tool's configuration file) belongs, neither front
// nor evyr-inspect hangs, aborts or prints: anything but an ordinary file of a size a host can
// hold counts as a file that cannot be opened. Each row runs under a watchdog, so a hang fails
// the test instead of stalling the suite.
#include "evyrdatacenter.h"
#include "evyrmacdealer.h"
#include "evyrsafefile.h"

#include "agentfixture.h"
#include "linkkinds.h"
#include "moduletest.h"
#include "toolrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Ends the process when a row has not finished in time: a blocked open() or read() cannot be
// interrupted from inside, and the suite must go on.
class Watchdog
{
public:
    // Keeps the pointer it is given, so the text must outlive the watchdog. The thread starts in
    // the initializer list and touches the other members at once.
    Watchdog(const char *what, std::chrono::seconds limit)
        : thread([this, what, limit] {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate makes a spurious wake-up harmless, and returns at once if the row
            // finished before this thread got to wait.
            if (!finished.wait_for(lock, limit, [this] { return done; })) {
                std::fprintf(stderr, "FAIL: %s did not finish within %lld s (a hang)\n", what,
                             static_cast<long long>(limit.count()));
                std::fflush(stderr);
                // Leaves without destructors or exit handlers: the main thread may be stuck in a
                // system call, and waiting for it would be the very hang to be ended.
                std::_Exit(3);
            }
        })
    { }
    ~Watchdog()
    {
        {
            // done changes under the lock, so the change cannot fall between the waiting thread's
            // check and its sleep, where the notification would be lost.
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_one();
        // The thread uses the mutex and the condition variable, so it must be gone before they are
        // destroyed; destroying a joinable std::thread would also end the process.
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // Must stay the last member: members are built in the order of declaration, and the thread
    // reads the three above as soon as it starts.
    std::thread thread;
};

// A block device to link to, where the machine shows one.
QString someBlockDevice()
{
    // The candidates are device names of Linux and macOS. An empty result makes the row skip.
    for (const char *name : {"/dev/loop0", "/dev/vda", "/dev/sda", "/dev/nvme0n1", "/dev/disk0"}) {
        struct stat info;
        if (::stat(name, &info) == 0 && S_ISBLK(info.st_mode))
            return QString::fromLatin1(name);
    }
    return QString();
}

bool makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    // An equal length is refused too: the path needs its terminating zero, which comes from the
    // zeroed struct, as the copy below leaves it out.
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind() is what creates the socket file; nothing has to listen on it for the row.
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd); // the socket file stays
    return bound;
}

// A file of size bytes that takes no disk: a hole from start to end.
bool makeSparse(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

} // namespace

class TestFileKinds : public ModuleTest
{
    Q_OBJECT

private:
    int writerFd = -1; // the FIFO writer that never writes
    // Made once for the whole test object, not per row. bind() fails on a name that exists, so a
    // second socket row would need a name other than s.
    QTemporaryDir socketDir {QStringLiteral("/tmp/evyr-XXXXXX")};

    /// Makes what the row names at path. Returns false to skip the row.
    bool make(const QString &kind, const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        const QString target = dir->filePath(QStringLiteral("target"));
        // Opening the FIFO for reading and writing does not wait for another end, where opening it
        // for writing alone would block right here. A reader then sees a writer that sends
        // nothing.
        if (kind == "fifo" || kind == "fifo with writer")
            return ::mkfifo(name.constData(), 0600) == 0
                && (kind == "fifo" || (writerFd = ::open(name.constData(), O_RDWR)) >= 0);
        if (kind == "link to fifo")
            return ::mkfifo(QFile::encodeName(target).constData(), 0600) == 0
                && QFile::link(target, path);
        if (kind == "link to /dev/zero")
            return QFile::link(QStringLiteral("/dev/zero"), path);
        if (kind == "link to block device")
            return !someBlockDevice().isEmpty() && QFile::link(someBlockDevice(), path);
        if (kind == "socket") {
            // A socket's path must be short (104 bytes on macOS): made in /tmp, linked here.
            if (!socketDir.isValid())
                return false;
            const QString socket = socketDir.filePath(QStringLiteral("s"));
            return makeSocket(socket) && QFile::link(socket, path);
        }
        if (kind == "directory")
            return QDir().mkpath(path);
        if (kind == "dangling link")
            return QFile::link(dir->filePath(QStringLiteral("nowhere")), path);
        // Two links that name each other: path leads to path.other, which leads back to path.
        if (kind == "link loop")
            return QFile::link(path + ".other", path) && QFile::link(path, path + ".other");
        // Taken from the constant, so the row follows the limit; the byte count spelled out in its
        // reason does not.
        if (kind == "just over the limit")
            return makeSparse(path, EVyrSafeFile::maxSize + 1);
        if (kind == "8 GiB")
            return makeSparse(path, qint64(8) << 30);
        // The file is written under a folder named target, which is not a language of the module,
        // so it adds nothing to the language list. Its pid 8 is what kinds() expects to read
        // through the link.
        if (kind == "link to ordinary file")
            return AgentFixture::write(resources, "target", "\"pid\" = \"8\";\n")
                && QFile::link(AgentFixture::agentFile(resources, "target"), path);
        return false;
    }

    // Returns an empty object when the output is no JSON, as with the gcc format and the table;
    // such callers look at out instead.
    static QJsonObject runInspect(const QStringList &arguments, int *status, QByteArray *err,
                                  QByteArray *out = nullptr)
    {
        const ToolRunner::Run run =
            ToolRunner::run(QStringLiteral(EVYR_INSPECT_TOOL), arguments, 20000);
        *status = run.status;
        *err = run.err;
        if (out)
            *out = run.out;
        return QJsonDocument::fromJson(run.out).object();
    }

private Q_SLOTS:
    void cleanup()
    {
        if (writerFd >= 0)
            ::close(writerFd);
        // Reset, so that the next row does not close a descriptor number that may belong to
        // another file by then.
        writerFd = -1;
        ModuleTest::cleanup();
    }

    // The read is positional and comes before fstat judges the descriptor; a FIFO refuses it,
    // so a switch to a FIFO that a writer has written to takes none of its bytes.
    void fifoKeepsItsBytes()
    {
        QVERIFY(QDir().mkpath(resources + "/en.lproj"));
        const QByteArray path = QFile::encodeName(AgentFixture::agentFile(resources, "en"));
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
        writerFd = ::open(path.constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(writerFd >= 0);
        const QByteArray written = "\"pid\" = \"9\";\n";
        QCOMPARE(::write(writerFd, written.constData(), size_t(written.size())),
                 ssize_t(written.size()));
        EVyrMacDealer dealer(resources);
        QVERIFY(!dealer.setLanguageChange("en"));
        QByteArray bytes;
        QCOMPARE(int(EVyrSafeFile::readBytes(QFile::decodeName(path), &bytes).status),
                 int(EVyrSafeFile::NotRegular));
        char left[64] = {};
        QCOMPARE(::read(writerFd, left, sizeof left), ssize_t(written.size()));
        QCOMPARE(QByteArray(left), written);
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status"); // EVyrSafeFile::Status
        QTest::addColumn<QString>("reason"); // in the tool's finding and config message
        QTest::addColumn<QString>("code"); // the tool's finding

        QTest::newRow("FIFO") << "fifo" << int(EVyrSafeFile::NotRegular)
                              << "a FIFO (named pipe), not a regular file"
                              << "not-a-file";
        QTest::newRow("FIFO with a writer that never writes")
            << "fifo with writer" << int(EVyrSafeFile::NotRegular)
            << "a FIFO (named pipe), not a regular file"
            << "not-a-file";
        QTest::newRow("symbolic link to a FIFO")
            << "link to fifo" << int(EVyrSafeFile::NotRegular) << "a FIFO (named pipe)"
            << "not-a-file";
        QTest::newRow("symbolic link to /dev/zero")
            << "link to /dev/zero" << int(EVyrSafeFile::NotRegular)
            << "a character device, not a regular file"
            << "not-a-file";
        QTest::newRow("symbolic link to a block device")
            << "link to block device" << int(EVyrSafeFile::NotRegular)
            << "a block device, not a regular file"
            << "not-a-file";
        QTest::newRow("symbolic link to a socket")
            << "socket" << int(EVyrSafeFile::NotRegular) << "a socket, not a regular file"
            << "not-a-file";
        QTest::newRow("directory")
            << "directory" << int(EVyrSafeFile::NotRegular) << "a directory, not a regular file"
            << "not-a-file";
        QTest::newRow("dangling symbolic link")
            << "dangling link" << int(EVyrSafeFile::DanglingLink) << "a symbolic link to nothing"
            << "broken-link";
        QTest::newRow("symbolic link loop")
            << "link loop" << int(EVyrSafeFile::LinkLoop) << "a loop of symbolic links"
            << "broken-link";
        // 256 MiB are 268435456 bytes, so this is the smallest size refused.
        QTest::newRow("sparse file one byte over the limit")
            << "just over the limit" << int(EVyrSafeFile::TooLarge)
            << "too large: 268435457 bytes, more than the 256 MiB"
            << "too-large";
        QTest::newRow("sparse file of 8 GiB")
            << "8 GiB" << int(EVyrSafeFile::TooLarge)
            << "too large: 8589934592 bytes, more than the 256 MiB"
            << "too-large";
        // Reason and code are empty because kinds() returns before it runs the tool when the file
        // opens.
        QTest::newRow("symbolic link to an ordinary file")
            << "link to ordinary file" << int(EVyrSafeFile::Opened) << ""
            << "";
    }

    void kinds()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(QString, code);
        const bool opens = status == EVyrSafeFile::Opened;

        // German has an ordinary agent file with a channel; English gets the row's kind.
        QVERIFY(
            AgentFixture::write(resources, "de",
                                "\"HasAgent\" = \"1\";\n\"ChannelString\" = \"DE\";\n"
                                "\"pid\" = \"5\";\n\"BuyURL\" = \"https://de.example/buy\";\n"));
        // make() creates the last part of the path and leaves its folder to the caller.
        QVERIFY(QDir().mkpath(resources + "/en.lproj"));
        const QString path = AgentFixture::agentFile(resources, "en");
        if (!make(kind, path))
            QSKIP("this machine cannot make such a file here");

        {
            // The block ends this watchdog before the tool runs, so the calls into the library and
            // the runs of the tool are timed separately.
            const Watchdog watchdog(QTest::currentDataTag(), std::chrono::seconds(20));
            QFile file;
            const EVyrSafeFile::Outcome outcome = EVyrSafeFile::open(path, &file);
            QCOMPARE(int(outcome.status), status);
            QCOMPARE(file.isOpen(), opens);
            if (!opens)
                QVERIFY(EVyrSafeFile::describe(outcome).startsWith(reason));

            EVyrMacDealer dealer(resources);
            dealer.setVersion("1");
            // The folder en.lproj exists in each row; the language is listed just when its agent
            // file can be opened.
            QCOMPARE(dealer.getLanguageList(),
                     (opens ? QStringList {"en", "de"} : QStringList {"de"}));
            // German is loaded first, so that the failed change to English has data to clear.
            // Starting with English would hide data left over from the language before.
            QVERIFY(dealer.setLanguageChange("de"));
            QVERIFY(dealer.hasAgentInfo());
            QCOMPARE(dealer.setLanguageChange("en"), opens);
            // The German data is gone but for the channel, which carries over.
            QVERIFY(!dealer.hasAgentInfo());
            // The 8 comes through the link, which shows that the file was read and not just
            // opened.
            QCOMPARE(dealer.getPID(), opens ? QString("8") : QString());
            QCOMPARE(dealer.getChannel(), QStringLiteral("DE"));
            QCOMPARE(dealer.getLinkAddress(LinkBuy, QString()), QString());

            EVyrDataCenter center(resources);
            center.initData({{"VYR_Link_Address", "https://r.example"}, {"ShortVersion", "2"}});
            QCOMPARE(center.getLanguageList(), dealer.getLanguageList());
            QVERIFY(center.setLanguageChange("de"));
            // False even for the file that opens: it has a pid but no HasAgent entry, so it is no
            // agent file for the data center. The address below therefore comes from the
            // configuration, with an empty pid.
            QVERIFY(!center.setLanguageChange("en"));
            QCOMPARE(center.getLinkAddress(LinkBuy, QString()),
                     QStringLiteral("https://r.example/go?pid=&a=db&v=2"));
        }
        if (opens)
            return;

        // The tool reports the file, and refuses it as its configuration file.
        const Watchdog watchdog(QTest::currentDataTag(), std::chrono::seconds(40));
        int exitStatus = 0;
        QByteArray err;
        const QJsonObject report =
            runInspect({"--json", "--lang", "en", dir->path()}, &exitStatus, &err);
        // A file that cannot be read is a finding, not a failure of the tool: without --strict the
        // status stays 0.
        QCOMPARE(exitStatus, 0);
        QCOMPARE(err, QByteArray());
        const QJsonObject english = report.value("languages").toArray().at(0).toObject();
        // The default is true, so a report without the key fails here instead of passing for
        // false.
        QCOMPARE(english.value("read").toBool(true), false);
        const QJsonArray findings = english.value("findings").toArray();
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings.at(0).toObject().value("code").toString(), code);
        QVERIFY2(findings.at(0).toObject().value("message").toString().contains(reason),
                 qPrintable(findings.at(0).toObject().value("message").toString()));

        // Without --lang the language is not among those getLanguageList gives, and the file
        // is still reported, in every form, and fails the gate.
        const QJsonObject whole =
            runInspect({"--json", "--strict", dir->path()}, &exitStatus, &err);
        QCOMPARE(exitStatus, 1);
        QStringList codes;
        // The bundle has findings about other files as well, so those for this path are picked
        // out; one must be left.
        for (const QJsonValue &value : whole.value("findings").toArray()) {
            if (value.toObject().value("file").toString() == path)
                codes << value.toObject().value("code").toString();
        }
        QCOMPARE(codes, QStringList {code});
        QByteArray out;
        runInspect({"--format", "gcc", "--strict", dir->path()}, &exitStatus, &err, &out);
        QCOMPARE(exitStatus, 1);
        QVERIFY2(out.contains(path.toUtf8() + ": error: ")
                     && out.contains("[" + code.toUtf8() + "]"),
                 out.constData());
        runInspect({"--strict", dir->path()}, &exitStatus, &err, &out);
        QCOMPARE(exitStatus, 1);
        QVERIFY2(out.contains(path.toUtf8()) && out.contains(reason.toUtf8()), out.constData());

        // As the configuration file the same path is a failure of the tool: status 2 and one line
        // on standard error, in contrast to the finding above.
        runInspect({"--config", path, dir->path()}, &exitStatus, &err);
        QCOMPARE(exitStatus, 2);
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.contains(reason.toUtf8()), err.constData());
    }
};

QTEST_GUILESS_MAIN(TestFileKinds)
#include "tst_evyrfilekinds.moc"
