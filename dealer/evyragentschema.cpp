#include "evyragentschema.h"

#include <algorithm>

using namespace EVyrAgentSchema;

namespace {

constexpr int longestKey()
{
    int longest = 0;
    for (const EVyrAgentKey &reserved : rows)
        longest = std::max(longest, int(reserved.key.size()));
    return longest;
}

constexpr int mostOfOneLength()
{
    int most = 0;
    for (const EVyrAgentKey &reserved : rows) {
        int same = 0;
        for (const EVyrAgentKey &other : rows)
            same += other.key.size() == reserved.key.size();
        most = std::max(most, same);
    }
    return most;
}

static_assert(longestKey() == Index::longest, "Index::longest is the longest reserved key");
static_assert(mostOfOneLength() <= Index::ofOneLength,
              "Index::ofOneLength holds every reserved key of one length");

// Every row is its field's: the fields are made from the rows, in their order.
constexpr bool fieldsInOrder()
{
    for (int i = 0; i < fieldCount; ++i) {
        if (size_t(rows[i].field) != size_t(i))
            return false;
    }
    return true;
}
static_assert(fieldsInOrder(), "row i is the row of field i");

// Every link kind but Other has one key, and only link rows name a kind.
constexpr bool oneKeyPerKind()
{
    for (int kind = EVyrLinkKinds::Installed; kind < EVyrLinkKinds::Count; ++kind) {
        int keys = 0;
        for (const EVyrAgentKey &key : rows)
            keys += key.linkKind == kind;
        if (keys != (kind == EVyrLinkKinds::Other ? 0 : 1))
            return false;
    }
    for (const EVyrAgentKey &key : rows) {
        if ((key.fills == EVyrAgentFill::Link) != (key.linkKind != EVyrLinkKinds::None))
            return false;
        if ((key.fills == EVyrAgentFill::Link) == (key.actionCode.size() == 0))
            return false;
    }
    return kindLimit <= EVyrLinkKinds::Count;
}
static_assert(oneKeyPerKind(),
              "every link kind but Other has one key and an action code, and no other row a kind");
static_assert(countOf(EVyrAgentFill::Flag) == 1 && countOf(EVyrAgentFill::Channel) == 1,
              "one agent flag, one channel");

} // namespace

QStringList EVyrAgentSchema::keys()
{
    QStringList keys;
    for (const EVyrAgentKey &reserved : rows)
        keys.append(reserved.key);
    return keys;
}

bool EVyrAgentSchema::answersNothing(const EVyrAgentKey &reserved, QStringView value)
{
    switch (reserved.fills) {
    case EVyrAgentFill::Channel:
        return value == defaultChannel();
    case EVyrAgentFill::Flag:
    case EVyrAgentFill::Text:
    case EVyrAgentFill::Link:
        break;
    }
    return value.isEmpty();
}

const Index &EVyrAgentSchema::index()
{
    static const Index made = [] {
        Index index;
        for (const EVyrAgentKey &reserved : rows) {
            const EVyrAgentKey **slot = index.byLength[reserved.key.size()];
            while (*slot)
                ++slot;
            *slot = &reserved;
        }
        return index;
    }();
    return made;
}
