/*
 * Answers each question from the dealer's agent data or from the host's configuration, and builds
 * the redirect links. setLanguageChange stores the language with two flags, and the agent is
 * consulted only while both hold. Otherwise the stored language selects the product id and About
 * address from the maps initData filled. Those lookups happen at call time, so the two calls may
 * come in either order, but both must precede a request for a complete link.
 */
#include "evyrdatacenter.h"

#include "evyrlinkkinds.h"
#include "evyrmacdealer.h"

#include <QLatin1String>

namespace {

const QLatin1String pidMarker("%1");
const QLatin1String actionMarker("%2");

// The "a" parameter of each link kind before LinkOther, which takes its code from the custom
// link parameters.
const char *const actionCodes[] = {"i",  "u",  "dh", "dp", "db", "r",  "g",
                                   "do", "ds", "ck", "tw", "ac", "tc", "p"};
static_assert(sizeof(actionCodes) / sizeof(actionCodes[0]) == EVyrLinkKinds::Other,
              "an action code for every link kind before LinkOther");

} // namespace

EVyrDataCenter::EVyrDataCenter()
    : dealer(new EVyrMacDealer)
{ }

EVyrDataCenter::EVyrDataCenter(const QString &resourcesPath)
    : dealer(new EVyrMacDealer(resourcesPath))
{ }

EVyrDataCenter::~EVyrDataCenter() = default;

void EVyrDataCenter::initData(const QMap<QString, QVariant> &configuration)
{
    // The template ends in "v=" so that getLinkAddress can simply append the version.
    linkTemplate = configuration.value(QStringLiteral("VYR_Link_Address")).toString()
        + QLatin1String("/go?pid=%1&a=%2&v=");
    shortVersion = configuration.value(QStringLiteral("ShortVersion")).toString();
    aboutAddresses = configuration.value(QStringLiteral("AboutUrlDisplayString")).toMap();
    languagePidTable = configuration.value(QStringLiteral("Language2Pid_ConversionTable")).toMap();
    customLinkParameters = configuration.value(QStringLiteral("Custom_Link_Parameters")).toMap();
}

bool EVyrDataCenter::setLanguageChange(const QString &language)
{
    this->language = language;
    // Kept apart from the agent flag because agentApplies needs both, while the caller is told
    // only the latter.
    languageLoaded = dealer->setLanguageChange(language);
    hasAgent = dealer->hasAgentInfo();
    return hasAgent;
}

bool EVyrDataCenter::hasAgentInfo()
{
    return hasAgent;
}

QStringList EVyrDataCenter::getLanguageList()
{
    return dealer->getLanguageList();
}

QString EVyrDataCenter::getLinkAddress(int type, const QString &key)
{
    if (agentApplies())
        return dealer->getLinkAddress(type, key);
    QString link = getInitVyrLink(type, key);
    // An empty link must stay empty; with the version added, an unknown kind would return a bare
    // "2.5".
    if (!link.isEmpty())
        link += shortVersion;
    return link;
}

QString EVyrDataCenter::getInitVyrLink(int type, const QString &key)
{
    if (type == EVyrLinkKinds::Other)
        return getOtherLink(key);
    // LinkOther has already returned, so a type that passes is below it and within actionCodes.
    if (type < EVyrLinkKinds::Installed || type > EVyrLinkKinds::Other)
        return QString();
    return redirectLink(configuredPid(), QLatin1String(actionCodes[type]));
}

QString EVyrDataCenter::getOtherLink(const QString &key)
{
    // A missing key gives no link, whereas a key with an empty value still gives one, with nothing
    // after "a=".
    const auto entry = customLinkParameters.constFind(key);
    if (entry == customLinkParameters.constEnd())
        return QString();
    return redirectLink(configuredPid(), entry->toString());
}

QString EVyrDataCenter::getPid()
{
    QString id;
    if (agentApplies())
        id = dealer->getPID();
    if (id.isEmpty() || id == QLatin1String("0"))
        id = configuredPid();
    return id;
}

QString EVyrDataCenter::getHomeAddressForAboutShow()
{
    QString address;
    if (agentApplies())
        address = dealer->getHomeAddressForAboutShow();
    if (address.isEmpty())
        address = aboutAddresses.value(language).toString();
    return address;
}

QString EVyrDataCenter::configuredPid() const
{
    // A language absent from the table gives an empty id, and the link is still built.
    return languagePidTable.value(language).toString();
}

QString EVyrDataCenter::redirectLink(const QString &productId, const QString &actionCode) const
{
    // initData appends "/go?pid=%1&a=%2&v=" to the base address, so the template's last "%1"
    // and last "%2" are its own markers. Everything around them, the base address included,
    // is copied verbatim, and the inserted values are never searched for markers.
    const int pidAt = linkTemplate.lastIndexOf(pidMarker);
    const int actionAt = linkTemplate.lastIndexOf(actionMarker);
    // Before initData the template is empty and neither marker is found, so no link results.
    if (pidAt < 0 || actionAt < pidAt)
        return QString();
    // With id 101 and code db, "/go?pid=%1&a=%2&v=" becomes "/go?pid=101&a=db&v=". Each 2 skips a
    // marker's length.
    return linkTemplate.left(pidAt) + productId + linkTemplate.mid(pidAt + 2, actionAt - pidAt - 2)
        + actionCode + linkTemplate.mid(actionAt + 2);
}
