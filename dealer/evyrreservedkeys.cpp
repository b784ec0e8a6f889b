#include "evyrreservedkeys.h"

#include "evyragentdata.h"
#include "evyrmacdealer.h"

#include <array>
#include <cstring>

using namespace EVyrReservedKeys;

namespace {

// Compared exactly and case-sensitively, in this order; any other key is an extra key.
const ReservedKey reservedKeyTable[] = {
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

// The reserved keys of each length, for a lookup that compares a key with at most three of
// them (most extra keys are of another length than any).
constexpr int longestReservedKey = 18;

struct KeysOfLength
{
    const ReservedKey *keys[3] = {};
};

const std::array<KeysOfLength, longestReservedKey + 1> &reservedKeysByLength()
{
    static const auto byLength = [] {
        std::array<KeysOfLength, longestReservedKey + 1> table {};
        for (const ReservedKey &reserved : reservedKeyTable) {
            Q_ASSERT(reserved.key.size() <= longestReservedKey);
            const ReservedKey **slot = table[size_t(reserved.key.size())].keys;
            while (*slot)
                ++slot;
            *slot = &reserved;
        }
        return table;
    }();
    return byLength;
}

inline bool equalsLatin1(const char16_t *key, const char *latin1, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        if (key[i] != char16_t(static_cast<unsigned char>(latin1[i])))
            return false;
    }
    return true;
}

inline bool equalsLatin1(const char *key, const char *latin1, qsizetype size)
{
    // Most keys differ from a reserved key of their length in the first byte.
    return key[0] == latin1[0] && std::memcmp(key, latin1, size_t(size)) == 0;
}

// The reserved key a key (UTF-16 units or UTF-8 bytes) is, exactly, or null. The reserved keys
// are ASCII, so a UTF-8 key equals one only byte for byte.
template<typename Char>
const ReservedKey *findReservedKey(const Char *key, qsizetype size)
{
    if (size > longestReservedKey || size == 0)
        return nullptr;
    for (const ReservedKey *reserved : reservedKeysByLength()[size_t(size)].keys) {
        if (!reserved)
            break;
        if (equalsLatin1(key, reserved->key.data(), size))
            return reserved;
    }
    return nullptr;
}

} // namespace

const ReservedKey *EVyrReservedKeys::begin()
{
    return std::begin(reservedKeyTable);
}

const ReservedKey *EVyrReservedKeys::end()
{
    return std::end(reservedKeyTable);
}

const ReservedKey *EVyrReservedKeys::find(const char *key, qsizetype size)
{
    return findReservedKey(key, size);
}

const ReservedKey *EVyrReservedKeys::find(const char16_t *key, qsizetype size)
{
    return findReservedKey(key, size);
}
