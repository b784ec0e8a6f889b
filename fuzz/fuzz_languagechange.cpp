// The whole language switch on a real file written from the input: the dealer, the data
// center and evyr-inspect's report read it; nothing may crash, print a message, or store other
// values than the entries the scanner finds, with the later entry winning. The report's JSON
// must parse, and carry the extra entries the dealer holds, exactly (lone surrogates too).
#include "evyrdatacenter.h"
#include "evyrentryscanner.h"
#include "evyrinspection.h"
#include "evyrmacdealer.h"
#include "evyrreportjson.h"
#include "evyrsafefile.h"
#include "fuzztarget.h"
#include "referencekeys.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Made once in LLVMFuzzerInitialize and kept for the whole run, so each input overwrites the same
// agent file in it.
QTemporaryDir *bundle = nullptr;
QString resources;

// Installed as the Qt message handler, this turns a message of any severity, even a debug one,
// into an abort that the fuzzer records as a crash.
void abortOnMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::fprintf(stderr, "Qt message: %s\n", message.toUtf8().constData());
    std::abort();
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "failed: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    bundle = FuzzTarget::runFolder();
    resources = bundle->path() + QStringLiteral("/Resources");
    if (!QDir().mkpath(resources + QStringLiteral("/en.lproj")))
        fail("cannot make the bundle");
    // Installed last, so a message from the folder setup above does not abort.
    qInstallMessageHandler(abortOnMessage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = resources + QStringLiteral("/en.lproj/InfoPlist.strings");
    {
        // The file lives only in this block: its destructor flushes and closes it before the
        // dealer opens the same path.
        QFile file(path);
        // Truncating matters because the path is reused: a short input must not keep the tail of a
        // longer one before it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            fail("cannot write the agent file");
    }

    // A new dealer for each input, so no channel carries over from an earlier one and the default
    // below can be expected.
    EVyrMacDealer dealer(resources);
    dealer.setVersion(QStringLiteral("1.0"));
    // The result says whether the file opened, not whether it names an agent, so even an empty
    // input must give true.
    if (!dealer.setLanguageChange(QStringLiteral("en")))
        fail("the agent file did not open");
    if (dealer.getLanguageList() != QStringList {QStringLiteral("en")})
        fail("language list");

    // What the entries say, the later one winning.
    QString text;
    if (!EVyrSafeFile::readText(path, &text).ok())
        fail("the agent file did not read");
    QHash<QString, QString> last;
    bool agent = false;
    EVyrEntryScanner scanner(text);
    QStringView key;
    QStringView value;
    while (scanner.nextEntry(&key, &value)) {
        // Inserting replaces the earlier value: A=1 followed by A=2 leaves 2.
        last.insert(key.toString(), value.toString());
        // Unlike the values, the flag sticks: once an entry matches, a later one with the same key
        // and another value does not clear it.
        agent = agent
            || (key == QLatin1String(ReferenceKeys::hasAgentKey)
                && value == QLatin1String(ReferenceKeys::hasAgentValue));
    }
    const QStringList reserved = ReferenceKeys::reservedKeys();
    QHash<QString, QString> extras = last;
    for (const QString &reservedKey : reserved)
        extras.remove(reservedKey);
    if (dealer.hasAgentInfo() != agent)
        fail("agent flag");
    // A missing key gives a null string here, which compares equal to an empty one.
    if (dealer.getPID() != last.value(QLatin1String(ReferenceKeys::pidKey)))
        fail("pid");
    if (dealer.getMainPID() != last.value(QLatin1String(ReferenceKeys::mainPidKey)))
        fail("MainPid");
    if (dealer.getHomeAddressForAboutShow() != last.value(QLatin1String(ReferenceKeys::homeKey)))
        fail("HomeString");
    // The default stands only for a missing key; a key present with an empty value must give an
    // empty channel.
    if (dealer.getChannel()
        != last.value(QLatin1String(ReferenceKeys::channelKey), QStringLiteral("SEO")))
        fail("ChannelString");
    if (dealer.snapshot()->extraEntries() != extras)
        fail("extra keys");
    for (const ReferenceKeys::LinkKey &link : ReferenceKeys::linkKeys) {
        const QString address = last.value(QLatin1String(link.key));
        if (dealer.getLinkAddress(link.kind, QString())
            != (address.isEmpty() ? address : address + QStringLiteral("&v=1.0")))
            fail(link.key);
    }
    // The results are dropped: these calls, some with negative types, only have to end without a
    // crash or message.
    for (int type = -2; type <= 16; ++type)
        dealer.getLinkAddress(type, QString());
    for (auto it = extras.cbegin(); it != extras.cend(); ++it)
        dealer.getLinkAddress(14, it.key());

    EVyrDataCenter center(resources);
    center.initData({{QStringLiteral("VYR_Link_Address"), QStringLiteral("https://r.example")},
                     {QStringLiteral("ShortVersion"), QStringLiteral("2")},
                     {QStringLiteral("Language2Pid_ConversionTable"),
                      QVariantMap {{QStringLiteral("en"), 1}}}});
    // Here the result is compared with the agent flag, while the dealer's own call reports that
    // the file opened.
    if (center.setLanguageChange(QStringLiteral("en")) != agent)
        fail("data center agent flag");
    for (int type = -1; type <= 15; ++type)
        center.getLinkAddress(type, QStringLiteral("x"));
    center.getPid();
    center.getHomeAddressForAboutShow();

    EVyrInspection::Options options;
    options.languages = QStringList {QStringLiteral("en")};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(
        EVyrReportJson::document(EVyrInspection::inspect(resources, options)), &error);
    if (error.error != QJsonParseError::NoError)
        fail("report JSON");
    QHash<QString, QString> reported;
    // A missing or mistyped step in this chain yields an empty object, so it shows up as a
    // difference below unless no extras were expected.
    const QJsonObject reportedExtras = document.object()
                                           .value(QLatin1String("languages"))
                                           .toArray()
                                           .at(0)
                                           .toObject()
                                           .value(QLatin1String("extras"))
                                           .toObject();
    for (auto it = reportedExtras.begin(); it != reportedExtras.end(); ++it)
        reported.insert(it.key(), it.value().toString());
    // Comparing whole maps catches a lost key, an added one and a changed value alike.
    if (reported != extras)
        fail("report extras");
    return 0;
}
