/*
    The reserved keys of an agent file and what each holds, written down from the module's
    documented contract (the LinkType table of evyrinterface.h: each link kind's number, key and
    action code; "HasAgent", raised only by "1"; "ChannelString", "MainPid", "pid",
    "HomeString") and never asked of the module. The tests', benchmarks' and fuzzers' oracles
    classify keys with this table alone, so that a wrong row in the module's own key table
    fails them. Keys compare exactly and case-sensitively; any other key is an extra key.
*/
#ifndef REFERENCEKEYS_H
#define REFERENCEKEYS_H

#include <QLatin1String>
#include <QStringList>
#include <QStringView>

#include <iterator>

namespace ReferenceKeys {

/// A link kind's row of the documented table.
struct LinkKey
{
    int kind; ///< the LinkType number
    const char *key; ///< the agent file's key
    const char *action; ///< the data center's action code
};

/// The link kinds' rows, by number.
inline constexpr LinkKey linkKeys[] = {
    {0, "InstallURL", "i"},        {1, "UpdateURL", "u"},         {2, "HomeURL", "dh"},
    {3, "ProductURL", "dp"},       {4, "BuyURL", "db"},           {5, "RegisterURL", "r"},
    {6, "GuideURL", "g"},          {7, "HelpOnlineURL", "do"},    {8, "CustomerServiceURL", "ds"},
    {9, "RegisterQueryURL", "ck"}, {10, "OrderFaqURL", "tw"},     {11, "AccountCenterURL", "ac"},
    {12, "TermsServiceURL", "tc"}, {13, "PrivacyPolicyURL", "p"},
};

/// How many link kinds have a key (LinkOther's number).
inline constexpr int linkKeyCount = int(std::size(linkKeys));

inline constexpr char hasAgentKey[] = "HasAgent";
/// The one value of "HasAgent" that raises the agent flag.
inline constexpr char hasAgentValue[] = "1";
inline constexpr char channelKey[] = "ChannelString";
inline constexpr char mainPidKey[] = "MainPid";
inline constexpr char pidKey[] = "pid";
inline constexpr char homeKey[] = "HomeString";

/// The reserved keys that are no link kind's.
inline constexpr const char *textKeys[] = {hasAgentKey, channelKey, mainPidKey, pidKey, homeKey};

/// The link kind whose key is key, or -1.
inline int linkKindOf(QStringView key)
{
    for (const LinkKey &link : linkKeys) {
        if (key == QLatin1String(link.key))
            return link.kind;
    }
    return -1;
}

/// Whether key is reserved: a text key or a link kind's.
inline bool isReserved(QStringView key)
{
    for (const char *text : textKeys) {
        if (key == QLatin1String(text))
            return true;
    }
    return linkKindOf(key) >= 0;
}

/// Every reserved key: the text keys, then the link kinds' by number.
inline QStringList reservedKeys()
{
    QStringList keys;
    for (const char *text : textKeys)
        keys << QLatin1String(text);
    for (const LinkKey &link : linkKeys)
        keys << QLatin1String(link.key);
    return keys;
}

} // namespace ReferenceKeys

#endif // REFERENCEKEYS_H
