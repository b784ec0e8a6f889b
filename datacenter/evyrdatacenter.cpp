#include "evyrdatacenter.h"

#include "evyrlinkkinds.h"
#include "evyrmacdealer.h"

#include <QLatin1String>

#include <mutex>

namespace {

const QLatin1String pidMarker("%1");
const QLatin1String actionMarker("%2");

// The "a" parameter of each link kind before LinkOther, which takes its code from the custom
// link parameters.
const char *const actionCodes[] = {"i",  "u",  "dh", "dp", "db", "r",  "g",
                                   "do", "ds", "ck", "tw", "ac", "tc", "p"};
static_assert(sizeof(actionCodes) / sizeof(actionCodes[0]) == EVyrLinkKinds::Other,
              "an action code for every link kind before LinkOther");

// The host's configuration, as initData() last stored it.
struct Configuration
{
    QString linkTemplate;
    QString shortVersion;
    QMap<QString, QVariant> aboutAddresses;
    QMap<QString, QVariant> languagePidTable;
    QMap<QString, QVariant> customLinkParameters;
};

} // namespace

class EVyrDataCenterPrivate
{
public:
    explicit EVyrDataCenterPrivate(EVyrMacDealer *dealer)
        : dealer(dealer)
        , configuration(new Configuration)
    { }

    // What one call answers from: the configuration and the agent data of one moment.
    struct View
    {
        std::shared_ptr<const Configuration> configuration;
        std::shared_ptr<const EVyrAgentData> agent;

        bool agentApplies() const { return agent->hasAgent && agent->loaded; }
        QString configuredPid() const
        {
            return configuration->languagePidTable.value(agent->language).toString();
        }
        QString redirectLink(const QString &productId, const QString &actionCode) const;
        QString initLink(int type, const QString &key) const;
        QString otherLink(const QString &key) const;
    };

    View view() const
    {
        std::shared_ptr<const Configuration> stored;
        {
            const std::lock_guard<std::mutex> locker(lock);
            stored = configuration;
        }
        return {stored, dealer->snapshot()};
    }

    const std::unique_ptr<EVyrMacDealer> dealer;
    mutable std::mutex lock; // held only to read or replace configuration
    std::shared_ptr<const Configuration> configuration;
};

QString EVyrDataCenterPrivate::View::redirectLink(const QString &productId,
                                                  const QString &actionCode) const
{
    // initData appends "/go?pid=%1&a=%2&v=" to the base address, so the template's last "%1"
    // and last "%2" are its own markers. Everything around them, the base address included,
    // is copied verbatim, and the inserted values are never searched for markers.
    const QString &linkTemplate = configuration->linkTemplate;
    const int pidAt = linkTemplate.lastIndexOf(pidMarker);
    const int actionAt = linkTemplate.lastIndexOf(actionMarker);
    if (pidAt < 0 || actionAt < pidAt)
        return QString();
    return linkTemplate.left(pidAt) + productId + linkTemplate.mid(pidAt + 2, actionAt - pidAt - 2)
        + actionCode + linkTemplate.mid(actionAt + 2);
}

QString EVyrDataCenterPrivate::View::initLink(int type, const QString &key) const
{
    if (type == EVyrLinkKinds::Other)
        return otherLink(key);
    if (type < EVyrLinkKinds::Installed || type > EVyrLinkKinds::Other)
        return QString();
    return redirectLink(configuredPid(), QLatin1String(actionCodes[type]));
}

QString EVyrDataCenterPrivate::View::otherLink(const QString &key) const
{
    const QMap<QString, QVariant> &parameters = configuration->customLinkParameters;
    const auto entry = parameters.constFind(key);
    if (entry == parameters.constEnd())
        return QString();
    return redirectLink(configuredPid(), entry->toString());
}

EVyrDataCenter::EVyrDataCenter()
    : d(new EVyrDataCenterPrivate(new EVyrMacDealer))
{ }

EVyrDataCenter::EVyrDataCenter(const QString &resourcesPath)
    : d(new EVyrDataCenterPrivate(new EVyrMacDealer(resourcesPath)))
{ }

EVyrDataCenter::~EVyrDataCenter() = default;

void EVyrDataCenter::initData(const QMap<QString, QVariant> &configuration)
{
    std::shared_ptr<Configuration> stored(new Configuration);
    stored->linkTemplate = configuration.value(QStringLiteral("VYR_Link_Address")).toString()
        + QLatin1String("/go?pid=%1&a=%2&v=");
    stored->shortVersion = configuration.value(QStringLiteral("ShortVersion")).toString();
    stored->aboutAddresses = configuration.value(QStringLiteral("AboutUrlDisplayString")).toMap();
    stored->languagePidTable =
        configuration.value(QStringLiteral("Language2Pid_ConversionTable")).toMap();
    stored->customLinkParameters =
        configuration.value(QStringLiteral("Custom_Link_Parameters")).toMap();
    const std::lock_guard<std::mutex> locker(d->lock);
    d->configuration = std::move(stored);
}

bool EVyrDataCenter::setLanguageChange(const QString &language)
{
    return d->dealer->switchTo(language)->hasAgent;
}

bool EVyrDataCenter::hasAgentInfo()
{
    return d->dealer->snapshot()->hasAgent;
}

QStringList EVyrDataCenter::getLanguageList()
{
    return d->dealer->getLanguageList();
}

QString EVyrDataCenter::getLinkAddress(int type, const QString &key)
{
    const EVyrDataCenterPrivate::View view = d->view();
    if (view.agentApplies())
        return view.agent->linkAddress(type, key);
    QString link = view.initLink(type, key);
    if (!link.isEmpty())
        link += view.configuration->shortVersion;
    return link;
}

QString EVyrDataCenter::getInitVyrLink(int type, const QString &key)
{
    return d->view().initLink(type, key);
}

QString EVyrDataCenter::getOtherLink(const QString &key)
{
    return d->view().otherLink(key);
}

QString EVyrDataCenter::getPid()
{
    const EVyrDataCenterPrivate::View view = d->view();
    QString id;
    if (view.agentApplies())
        id = view.agent->fieldValue(view.agent->pid, EVyrAgentData::PidField);
    if (id.isEmpty() || id == QLatin1String("0"))
        id = view.configuredPid();
    return id;
}

QString EVyrDataCenter::getHomeAddressForAboutShow()
{
    const EVyrDataCenterPrivate::View view = d->view();
    QString address;
    if (view.agentApplies())
        address = view.agent->fieldValue(view.agent->homeString, EVyrAgentData::HomeField);
    if (address.isEmpty())
        address = view.configuration->aboutAddresses.value(view.agent->language).toString();
    return address;
}
