#include "evyrreservedkeys.h"

#include "evyragentdata.h"
#include "evyrmacdealer.h"

#include <algorithm>
#include <iterator>

using namespace EVyrReservedKeys;

namespace {

// Compared exactly and case-sensitively, in this order; any other key is an extra key.
constexpr ReservedKey reservedKeyTable[] = {
    {EVyrMacDealer::hasAgentKey(), EVyrAgentData::HasAgentField},
    {EVyrMacDealer::channelKey(), EVyrAgentData::ChannelField},
    {QLatin1String("MainPid"), EVyrAgentData::MainPidField},
    {QLatin1String("pid"), EVyrAgentData::PidField},
    {QLatin1String("HomeString"), EVyrAgentData::HomeField},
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

constexpr int longestKey()
{
    int longest = 0;
    for (const ReservedKey &reserved : reservedKeyTable)
        longest = std::max(longest, int(reserved.key.size()));
    return longest;
}

constexpr int mostOfOneLength()
{
    int most = 0;
    for (const ReservedKey &reserved : reservedKeyTable) {
        int same = 0;
        for (const ReservedKey &other : reservedKeyTable)
            same += other.key.size() == reserved.key.size();
        most = std::max(most, same);
    }
    return most;
}

static_assert(longestKey() == Index::longest, "Index::longest is the longest reserved key");
static_assert(mostOfOneLength() <= Index::ofOneLength,
              "Index::ofOneLength holds every reserved key of one length");

} // namespace

const ReservedKey *EVyrReservedKeys::begin()
{
    return std::begin(reservedKeyTable);
}

const ReservedKey *EVyrReservedKeys::end()
{
    return std::end(reservedKeyTable);
}

const Index &EVyrReservedKeys::index()
{
    static const Index made = [] {
        Index index;
        for (const ReservedKey &reserved : reservedKeyTable) {
            const ReservedKey **slot = index.byLength[reserved.key.size()];
            while (*slot)
                ++slot;
            *slot = &reserved;
        }
        return index;
    }();
    return made;
}
