// evyr-stamp's plan, write and read-back in-process, on an agent file made of the input (its
// first byte chooses --fix and --merge). A plan that is refused leaves the file; a plan that
// is made must write a file that reads back as asked for the module and for Apple, with
// every other entry as before: the read-back may never have to put a file back, for that
// means the plan was wrong. No crash, no message.
#include "evyrmacdealer.h"
#include "evyrsafefile.h"
#include "evyrstamp.h"

#include "fuzztarget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>

namespace {

QTemporaryDir *bundle = nullptr;
QString resources;

QByteArray readAll(const QString &path)
{
    QByteArray bytes;
    EVyrSafeFile::readBytes(path, &bytes);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzTarget::install();
    // In memory where the system has it: every write is synced.
    bundle = FuzzTarget::runFolder(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/evyr-fuzz-XXXXXX")
                                       : QString());
    resources = bundle->path() + QStringLiteral("/Resources");
    if (!QDir().mkpath(resources + QStringLiteral("/en.lproj")))
        FuzzTarget::fail("cannot make the bundle");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using FuzzTarget::check;
    if (size == 0)
        return 0;
    const QByteArray before(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    const QString path = resources + QStringLiteral("/en.lproj/InfoPlist.strings");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(before) != before.size())
            FuzzTarget::fail("cannot write the agent file");
    }
    EVyrStamp::Options options;
    options.fix = data[0] & 1;
    options.merge = data[0] & 2;
    options.languages = QStringList(QStringLiteral("en"));
    EVyrStamp::Agent agent;
    agent.all = {{QStringLiteral("HasAgent"), QStringLiteral("1")},
                 {QStringLiteral("pid"), QStringLiteral("7")},
                 {QStringLiteral("BuyURL"), QStringLiteral("https://acme.test/buy")},
                 {QStringLiteral("Forum"), QStringLiteral("https://acme.test/forum")}};
    QVector<EVyrStamp::FilePlan> plans;
    QStringList notes;
    QString error;
    if (!EVyrStamp::planPut(resources, agent, options, &plans, &notes, &error)) {
        check(!error.isEmpty(), "a refusal says why");
        check(readAll(path) == before, "a refused plan writes nothing");
        return 0;
    }
    check(plans.size() == 1 && plans.constFirst().before == before, "one plan, of the file read");
    if (!EVyrStamp::apply(resources, plans, options, &error)) {
        std::fprintf(stderr, "read-back: %s\n", error.toUtf8().constData());
        check(readAll(path) == before, "a failed stamp puts the file back");
        FuzzTarget::fail("a plan that does not read back as planned");
    }
    EVyrMacDealer dealer(resources);
    check(dealer.setLanguageChange(QStringLiteral("en")), "the stamped file reads");
    check(dealer.hasAgentInfo() && dealer.getPID() == QLatin1String("7")
              && dealer.snapshot()->valueOf(QStringLiteral("BuyURL"))
                  == QLatin1String("https://acme.test/buy")
              && dealer.snapshot()->valueOf(QStringLiteral("Forum"))
                  == QLatin1String("https://acme.test/forum"),
          "the module reads the partner's data");
    return 0;
}
