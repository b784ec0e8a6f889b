#include "evyrreservedkeys.h"

#include "evyragentdata.h"
#include "evyrlatin1_p.h"
#include "evyrmacdealer.h"

#include <algorithm>
#include <iterator>

using namespace EVyrReservedKeys;

namespace {

// Compared exactly and case-sensitively, in this order; any other key is an extra key.
constexpr ReservedKey reservedKeyTable[] = {
    {EVyrMacDealer::hasAgentKey(), EVyrAgentData::HasAgentField},
    {EVyrMacDealer::channelKey(), EVyrAgentData::ChannelField},
    {evyrLatin1("MainPid"), EVyrAgentData::MainPidField},
    {evyrLatin1("pid"), EVyrAgentData::PidField},
    {evyrLatin1("HomeString"), EVyrAgentData::HomeField},
    {evyrLatin1("InstallURL"), EVyrLinkKinds::Installed},
    {evyrLatin1("UpdateURL"), EVyrLinkKinds::Updated},
    {evyrLatin1("HomeURL"), EVyrLinkKinds::SiteHome},
    {evyrLatin1("ProductURL"), EVyrLinkKinds::ProductHome},
    {evyrLatin1("BuyURL"), EVyrLinkKinds::Buy},
    {evyrLatin1("RegisterURL"), EVyrLinkKinds::ThanksRegister},
    {evyrLatin1("GuideURL"), EVyrLinkKinds::ProductGuide},
    {evyrLatin1("HelpOnlineURL"), EVyrLinkKinds::Support},
    {evyrLatin1("CustomerServiceURL"), EVyrLinkKinds::CustomerCenter},
    {evyrLatin1("RegisterQueryURL"), EVyrLinkKinds::RegisterQuery},
    {evyrLatin1("OrderFaqURL"), EVyrLinkKinds::OrderFaq},
    {evyrLatin1("AccountCenterURL"), EVyrLinkKinds::AccountCenter},
    {evyrLatin1("TermsServiceURL"), EVyrLinkKinds::TermsService},
    {evyrLatin1("PrivacyPolicyURL"), EVyrLinkKinds::PrivacyPolicy},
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
