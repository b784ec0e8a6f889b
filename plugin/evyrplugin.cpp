#include "evyrplugin.h"

#include "evyragentschema.h"
#include "evyrmacdealer.h"

// Each link kind of the schema is the LinkType enumerator its row names.
#define EVYR_NO_LINK(...)
#define EVYR_LINK_TYPE(kind, ...)                                                                  \
    static_assert(int(EVyrInterface::Link##kind) == int(EVyrLinkKinds::kind),                      \
                  "LinkType's Link" #kind " is EVyrLinkKinds::" #kind);
EVYR_AGENT_SCHEMA(EVYR_NO_LINK, EVYR_LINK_TYPE)
#undef EVYR_NO_LINK
#undef EVYR_LINK_TYPE
static_assert(int(EVyrInterface::LinkOther) == 14
                  && int(EVyrInterface::LinkCount) == int(EVyrLinkKinds::Count),
              "LinkOther keeps its value; LinkCount counts every kind");

EVyrPlugin::EVyrPlugin()
    : dealer(new EVyrMacDealer)
{ }

// Defined here because the header only forward-declares EVyrDealer, and unique_ptr needs the
// complete type to delete it.
EVyrPlugin::~EVyrPlugin() = default;

QString EVyrPlugin::getVersion()
{
    // Fixed by the binary contract with hosts, whatever the release's version (project()).
    return QStringLiteral("1.0.0.0");
}

bool EVyrPlugin::hasAgentInfo()
{
    return dealer->hasAgentInfo();
}

void EVyrPlugin::setVersion(const QString &version)
{
    dealer->setVersion(version);
}

bool EVyrPlugin::setLanguageChange(const QString &language)
{
    return dealer->setLanguageChange(language);
}

QString EVyrPlugin::getLinkAddress(LinkType type, const QString &key)
{
    return dealer->getLinkAddress(type, key);
}

void EVyrPlugin::jumpLinkAddress(LinkType type, const QString &key)
{
    dealer->jumpLinkAddress(type, key);
}

QString EVyrPlugin::getMainPID()
{
    return dealer->getMainPID();
}

QString EVyrPlugin::getPid()
{
    return dealer->getPID();
}

QString EVyrPlugin::getHomeAddressForAboutShow()
{
    return dealer->getHomeAddressForAboutShow();
}

QString EVyrPlugin::getChannel()
{
    return dealer->getChannel();
}

QStringList EVyrPlugin::getLanguageList()
{
    return dealer->getLanguageList();
}
