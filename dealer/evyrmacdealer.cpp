#include "evyrmacdealer.h"

#include "evyrentryscanner.h"
#include "evyrlanguages.h"
#include "evyrlinkkinds.h"
#include "evyrsafefile.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLatin1String>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace {

QString bundleResourcesPath()
{
    // applicationDirPath() warns when no application object exists yet; the application
    // directory is then empty, as Qt reports it.
    const QString applicationDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return applicationDir + QLatin1String("/../Resources");
}

// What a reserved key of the agent file fills. Link kinds are the values >= 0.
enum Field {
    HasAgentField = -1,
    ChannelField = -2,
    MainPidField = -3,
    PidField = -4,
    HomeField = -5
};

struct ReservedKey
{
    QLatin1String key;
    int field;
};

// Compared exactly and case-sensitively, in this order; any other key is an extra key.
const ReservedKey reservedKeyTable[] = {
    {EVyrMacDealer::hasAgentKey(), HasAgentField},
    {EVyrMacDealer::channelKey(), ChannelField},
    {QLatin1String("MainPid"), MainPidField},
    {QLatin1String("pid"), PidField},
    {QLatin1String("HomeString"), HomeField},
    {QLatin1String("InstallURL"), EVyrLinkKinds::Installed},
    {QLatin1String("UpdateURL"), EVyrLinkKinds::Updated},
    {QLatin1String("HomeURL"), EVyrLinkKinds::SiteHome},
    {QLatin1String("ProductURL"), EVyrLinkKinds::ProductHome},
    {QLatin1String("BuyURL"), EVyrLinkKinds::Buy},
    {QLatin1String("RegisterURL"), EVyrLinkKinds::ThanksRegister},
    {QLatin1String("GuideURL"), EVyrLinkKinds::ProductGuide},
    {QLatin1String("HelpOnlineURL"), EVyrLinkKinds::Support},
    {QLatin1String("CustomerServiceURL"), EVyrLinkKinds::CustomerCenter},
    {QLatin1String("RegisterQueryURL"), EVyrLinkKinds::RegisterQuery},
    {QLatin1String("OrderFaqURL"), EVyrLinkKinds::OrderFaq},
    {QLatin1String("AccountCenterURL"), EVyrLinkKinds::AccountCenter},
    {QLatin1String("TermsServiceURL"), EVyrLinkKinds::TermsService},
    {QLatin1String("PrivacyPolicyURL"), EVyrLinkKinds::PrivacyPolicy},
};

const ReservedKey *findReservedKey(QStringView key)
{
    for (const ReservedKey &reserved : reservedKeyTable) {
        if (reserved.key.size() == key.size() && reserved.key == key)
            return &reserved;
    }
    return nullptr;
}

} // namespace

QStringList EVyrMacDealer::reservedKeys()
{
    QStringList keys;
    for (const ReservedKey &reserved : reservedKeyTable)
        keys.append(reserved.key);
    return keys;
}

bool EVyrMacDealer::isReservedKey(QStringView key)
{
    return findReservedKey(key) != nullptr;
}

int EVyrMacDealer::linkKindOf(QStringView key)
{
    const ReservedKey *reserved = findReservedKey(key);
    return reserved && reserved->field >= 0 ? reserved->field : int(EVyrLinkKinds::None);
}

EVyrMacDealer::EVyrMacDealer()
    : EVyrMacDealer(bundleResourcesPath())
{ }

EVyrMacDealer::EVyrMacDealer(const QString &resourcesPath)
    : resourcesPath(resourcesPath)
    , channel(defaultChannel())
{ }

EVyrMacDealer::~EVyrMacDealer() = default;

bool EVyrMacDealer::hasAgentInfo()
{
    return hasAgent;
}

QString EVyrMacDealer::getMainPID()
{
    return mainPid;
}

QString EVyrMacDealer::getPID()
{
    return pid;
}

QString EVyrMacDealer::getHomeAddressForAboutShow()
{
    return homeString;
}

QString EVyrMacDealer::getChannel()
{
    return channel;
}

QString EVyrMacDealer::getTransitionLang(const QString &language)
{
    return EVyrLanguages::folderOf(language);
}

const QStringList &EVyrMacDealer::languageCodes()
{
    return EVyrLanguages::codes();
}

QString EVyrMacDealer::agentFilePath(const QString &language) const
{
    return EVyrLanguages::agentFilePath(resourcesPath, language);
}

QStringList EVyrMacDealer::getLanguageList()
{
    // The table's order, so that every run gives the same answer. The files are only probed.
    QStringList present;
    for (const QString &language : std::as_const(languageList)) {
        if (EVyrSafeFile::probe(agentFilePath(language)).ok())
            present.append(language);
    }
    return present;
}

bool EVyrMacDealer::setLanguageChange(const QString &language)
{
    // The channel carries over from the languages read before.
    hasAgent = false;
    mainPid = QString();
    pid = QString();
    homeString = QString();
    agentLinks.clear();
    agentExtras.clear();
    agentTexts.clear();

    QString text;
    if (!readAgentFile(agentFilePath(language), &text))
        return false;
    parseFileData(text);
    return true;
}

bool EVyrMacDealer::readAgentFile(const QString &path, QString *text)
{
    // Text mode turns CR LF into LF; the stream honours a byte-order mark and otherwise
    // decodes UTF-8 (the locale's encoding under Qt 5, UTF-8 on macOS). Only an ordinary file
    // of a size a host can hold is read, and nothing blocks.
    return EVyrSafeFile::readText(path, text).ok();
}

void EVyrMacDealer::parseFileData(const QString &text)
{
    // Keep the text (a shared copy) while extra entries point into it.
    agentTexts.append(text);
    bool pointsIntoText = false;
    EVyrEntryScanner scanner(agentTexts.constLast());
    QStringView key;
    QStringView value;
    while (scanner.nextEntry(&key, &value))
        pointsIntoText |= storeEntry(key, value);
    if (!pointsIntoText)
        agentTexts.removeLast();
}

QString EVyrMacDealer::valueOf(QStringView key) const
{
    const ReservedKey *reserved = findReservedKey(key);
    if (!reserved)
        return agentExtras.value(key).toString();
    switch (reserved->field) {
    case HasAgentField:
        return hasAgent ? QString(hasAgentValue()) : QString();
    case ChannelField:
        return channel;
    case MainPidField:
        return mainPid;
    case PidField:
        return pid;
    case HomeField:
        return homeString;
    default:
        return agentLinks.value(reserved->field);
    }
}

QHash<QString, QString> EVyrMacDealer::extraEntries() const
{
    QHash<QString, QString> entries;
    entries.reserve(agentExtras.size());
    for (auto it = agentExtras.cbegin(); it != agentExtras.cend(); ++it)
        entries.insert(it.key().toString(), it.value().toString());
    return entries;
}

QVector<QPair<QString, QString>> EVyrMacDealer::sortedExtraEntries() const
{
    // Sorted as views (no characters move), in the order of QString's operator< (by UTF-16
    // code unit), then copied once. Each view carries its first eight code units, packed, so
    // that most comparisons need not reach into the text: a large file's keys lie scattered
    // over far more memory than the caches hold.
    struct Item
    {
        quint64 head[2];
        QStringView key;
        QStringView value;
    };
    const auto pack = [](QStringView key, qsizetype from) {
        quint64 packed = 0;
        for (qsizetype i = from; i < from + 4; ++i)
            packed = packed << 16 | (i < key.size() ? key.at(i).unicode() : 0u);
        return packed;
    };
    QVector<Item> items;
    items.reserve(agentExtras.size());
    for (auto it = agentExtras.cbegin(); it != agentExtras.cend(); ++it)
        items.append({{pack(it.key(), 0), pack(it.key(), 4)}, it.key(), it.value()});
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        // (A shorter key packs as zeros, which a NUL in a longer one matches.)
        return std::lexicographical_compare(a.key.utf16(), a.key.utf16() + a.key.size(),
                                            b.key.utf16(), b.key.utf16() + b.key.size());
    });
    QVector<QPair<QString, QString>> entries;
    entries.reserve(items.size());
    for (const Item &item : std::as_const(items))
        entries.append(qMakePair(item.key.toString(), item.value.toString()));
    return entries;
}

bool EVyrMacDealer::storeEntry(QStringView key, QStringView value)
{
    const ReservedKey *reserved = findReservedKey(key);
    if (!reserved) {
        agentExtras.insert(key, value);
        return true;
    }
    switch (reserved->field) {
    case HasAgentField:
        // Only ever raises the flag; any other value is no entry at all.
        if (value == hasAgentValue())
            hasAgent = true;
        break;
    case ChannelField:
        channel = value.toString();
        break;
    case MainPidField:
        mainPid = value.toString();
        break;
    case PidField:
        pid = value.toString();
        break;
    case HomeField:
        homeString = value.toString();
        break;
    default:
        agentLinks.insert(reserved->field, value.toString());
        break;
    }
    return false;
}

QString EVyrMacDealer::getLinkAddress(int type, const QString &key)
{
    QString address = type == EVyrLinkKinds::Other ? agentExtras.value(QStringView(key)).toString()
                                                   : agentLinks.value(type);
    // Concatenated, so "%" sequences in the address or the version stay as they are.
    if (!address.isEmpty() && !version.isEmpty())
        address += QLatin1String("&v=") + version;
    return address;
}

void EVyrMacDealer::jumpLinkAddress(int type, const QString &key)
{
    const QString address = getLinkAddress(type, key);
    // No address, nothing to open: the desktop is not asked at all.
    if (address.isEmpty())
        return;
    // The addresses come from a partner's agent file, not from the host's developers, and the
    // desktop opens whatever it is handed: a file: address or a path with its application, an
    // application bundle by launching it, a custom scheme with whatever claims it. Only a web
    // address (http or https, with a host) goes to the browser; anything else opens nothing.
    const QUrl url(address, QUrl::TolerantMode);
    if (isWebAddress(url))
        QDesktopServices::openUrl(url);
}

bool EVyrMacDealer::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            || scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
}
