#include "evyrdatacenter.h"

#include "evyrhostconfiguration.h"
#include "evyrlinkkinds.h"
#include "evyrmacdealer.h"

#include <QLatin1String>

#include <mutex>
#include <utility>

namespace {

const QLatin1String pidMarker("%1");
const QLatin1String actionMarker("%2");

// The host's configuration, as initData() last stored it.
struct Configuration
{
    QString linkTemplate;
    // Where the template's own "%1" and "%2" markers are (its last ones: initData appends
    // "/go?pid=%1&a=%2&v=" to the base address); -1 before initData.
    int pidAt = -1;
    int actionAt = -1;
    QString shortVersion;
    QMap<QString, QVariant> aboutAddresses;
    QMap<QString, QString> languagePids; // each product id as text, made once
    QMap<QString, QVariant> customLinkParameters;
};

bool agentApplies(const EVyrAgentData &agent)
{
    return agent.hasAgent && agent.loaded;
}

const QString &configuredPid(const Configuration &configuration, const EVyrAgentData &agent)
{
    static const QString none;
    const auto entry = configuration.languagePids.constFind(agent.language);
    return entry == configuration.languagePids.constEnd() ? none : *entry;
}

// The template with the product id and the action code in place of its markers, then tail.
// Everything around the markers, the base address included, is copied verbatim, and the
// inserted values are never searched for markers. Made in one piece of memory of its own.
template<typename Code>
QString redirectLink(const Configuration &configuration, const QString &productId,
                     const Code &actionCode, const QString &tail)
{
    const QString &linkTemplate = configuration.linkTemplate;
    const int pidAt = configuration.pidAt;
    const int actionAt = configuration.actionAt;
    if (pidAt < 0 || actionAt < pidAt)
        return QString();
    const QChar *const text = linkTemplate.constData();
    QString link;
    link.reserve(linkTemplate.size() - 4 + productId.size() + actionCode.size() + tail.size());
    link.append(text, pidAt)
        .append(productId)
        .append(text + pidAt + 2, actionAt - pidAt - 2)
        .append(actionCode)
        .append(text + actionAt + 2, linkTemplate.size() - actionAt - 2)
        .append(tail);
    return link;
}

QString otherLink(const Configuration &configuration, const EVyrAgentData &agent,
                  const QString &key, const QString &tail = QString())
{
    const QMap<QString, QVariant> &parameters = configuration.customLinkParameters;
    const auto entry = parameters.constFind(key);
    if (entry == parameters.constEnd())
        return QString();
    return redirectLink(configuration, configuredPid(configuration, agent), entry->toString(),
                        tail);
}

// The redirect link of a link kind (and key, for LinkOther), then tail; empty when there is
// none.
QString initLink(const Configuration &configuration, const EVyrAgentData &agent, int type,
                 const QString &key, const QString &tail = QString())
{
    if (type == EVyrLinkKinds::Other)
        return otherLink(configuration, agent, key, tail);
    // The "a" parameter of a link kind with a key is its row's action code; LinkOther takes
    // its code from the custom link parameters.
    const EVyrAgentKey *link = EVyrAgentSchema::linkRow(type);
    if (!link)
        return QString();
    return redirectLink(configuration, configuredPid(configuration, agent), link->actionCode, tail);
}

} // namespace

class EVyrDataCenterPrivate
{
public:
    explicit EVyrDataCenterPrivate(EVyrMacDealer *dealer)
        : dealer(dealer)
    { }

    // Calls function with the configuration and the agent data of one moment, under the
    // locks that initData() and a switch replace them under; returns what it returns, which
    // must share no memory with either (EVyrAgentData::copyOf).
    template<typename Function>
    auto read(Function &&function) const
    {
        const std::lock_guard<std::mutex> locker(lock);
        return dealer->read(
            [&](const EVyrAgentData &agent) { return function(configuration, agent); });
    }

    const std::unique_ptr<EVyrMacDealer> dealer;
    mutable std::mutex lock; // held to read or replace configuration
    Configuration configuration;
};

EVyrDataCenter::EVyrDataCenter()
    : d(new EVyrDataCenterPrivate(new EVyrMacDealer))
{ }

EVyrDataCenter::EVyrDataCenter(const QString &resourcesPath)
    : d(new EVyrDataCenterPrivate(new EVyrMacDealer(resourcesPath)))
{ }

EVyrDataCenter::~EVyrDataCenter() = default;

void EVyrDataCenter::initData(const QMap<QString, QVariant> &configuration)
{
    EVyrHostConfiguration values = EVyrHostConfiguration::read(configuration);
    Configuration stored;
    stored.linkTemplate = values.linkAddress + QLatin1String("/go?pid=%1&a=%2&v=");
    stored.shortVersion = std::move(values.shortVersion);
    stored.aboutAddresses = std::move(values.aboutAddresses);
    stored.pidAt = stored.linkTemplate.lastIndexOf(pidMarker);
    stored.actionAt = stored.linkTemplate.lastIndexOf(actionMarker);
    stored.languagePids = std::move(values.languagePids);
    stored.customLinkParameters = std::move(values.customLinkParameters);
    {
        const std::lock_guard<std::mutex> locker(d->lock);
        std::swap(d->configuration, stored);
    }
    // (What was stored before goes here, outside the lock.)
}

bool EVyrDataCenter::setLanguageChange(const QString &language)
{
    return d->dealer->switchTo(language)->hasAgent;
}

bool EVyrDataCenter::hasAgentInfo()
{
    return d->dealer->hasAgentInfo();
}

QStringList EVyrDataCenter::getLanguageList()
{
    return d->dealer->getLanguageList();
}

QString EVyrDataCenter::getLinkAddress(int type, const QString &key)
{
    if (type == EVyrLinkKinds::Other) {
        // An extra key is looked up outside the locks (the first lookup builds the index),
        // in the data it was decided on.
        for (;;) {
            const std::shared_ptr<const EVyrAgentData> agent = d->dealer->snapshot();
            if (agentApplies(*agent))
                return agent->extras.value(QStringView(key));
            bool same = false;
            QString link =
                d->read([&](const Configuration &configuration, const EVyrAgentData &now) {
                    same = &now == agent.get();
                    return initLink(configuration, now, type, key, configuration.shortVersion);
                });
            if (same)
                return link;
        }
    }
    return d->read([&](const Configuration &configuration, const EVyrAgentData &agent) {
        if (agentApplies(agent))
            return agent.linkAddress(type, key);
        return initLink(configuration, agent, type, key, configuration.shortVersion);
    });
}

QString EVyrDataCenter::getInitVyrLink(int type, const QString &key)
{
    return d->read([&](const Configuration &configuration, const EVyrAgentData &agent) {
        return initLink(configuration, agent, type, key);
    });
}

QString EVyrDataCenter::getOtherLink(const QString &key)
{
    return d->read([&](const Configuration &configuration, const EVyrAgentData &agent) {
        return otherLink(configuration, agent, key);
    });
}

QString EVyrDataCenter::getPid()
{
    return d->read([](const Configuration &configuration, const EVyrAgentData &agent) {
        QString id;
        if (agentApplies(agent))
            id = agent.fieldValue(EVyrAgentField::Pid);
        if (id.isEmpty() || id == QLatin1String("0"))
            id = EVyrAgentData::copyOf(configuredPid(configuration, agent));
        return id;
    });
}

QString EVyrDataCenter::getHomeAddressForAboutShow()
{
    return d->read([](const Configuration &configuration, const EVyrAgentData &agent) {
        QString address;
        if (agentApplies(agent))
            address = agent.fieldValue(EVyrAgentField::HomeString);
        if (address.isEmpty())
            address = EVyrAgentData::copyOf(
                configuration.aboutAddresses.value(agent.language).toString());
        return address;
    });
}
