/*
    The schema of the agent data: one row per reserved key of an agent file, the keys that
    fill the dealer's own fields. Every other key is an extra key. The dealer's storage, its
    record, the lint, the reports, the stamp's checks and the data center's action codes all
    follow these rows.

    A reserved text key is one VALUE row (and, where hosts read it, one getter appended to
    EVyrInterface). A link kind is one LINK row, its enumerator appended to EVyrLinkKinds::Kind
    and EVyrInterface::LinkType after Other (see there).
*/
#ifndef EVYRAGENTSCHEMA_H
#define EVYRAGENTSCHEMA_H

#include "evyrlatin1_p.h"
#include "evyrlinkkinds.h"

#include <QLatin1String>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstring>

// The rows, in the order keys are compared and listed:
//   VALUE(field, fills, key, JSON name, table label) for the agent flag, the channel and the
//   text fields;
//   LINK(kind, key, action code) for a link kind: kind is its EVyrLinkKinds enumerator, and
//   "Link" kind its EVyrInterface::LinkType enumerator, JSON name and table label.
#define EVYR_AGENT_SCHEMA(VALUE, LINK)                                                             \
    VALUE(HasAgent, Flag, "HasAgent", "hasAgent", "agent")                                         \
    VALUE(Channel, Channel, "ChannelString", "channel", "channel")                                 \
    VALUE(MainPid, Text, "MainPid", "mainPid", "main product id")                                  \
    VALUE(Pid, Text, "pid", "pid", "product id")                                                   \
    VALUE(HomeString, Text, "HomeString", "homeString", "home string")                             \
    LINK(Installed, "InstallURL", "i")                                                             \
    LINK(Updated, "UpdateURL", "u")                                                                \
    LINK(SiteHome, "HomeURL", "dh")                                                                \
    LINK(ProductHome, "ProductURL", "dp")                                                          \
    LINK(Buy, "BuyURL", "db")                                                                      \
    LINK(ThanksRegister, "RegisterURL", "r")                                                       \
    LINK(ProductGuide, "GuideURL", "g")                                                            \
    LINK(Support, "HelpOnlineURL", "do")                                                           \
    LINK(CustomerCenter, "CustomerServiceURL", "ds")                                               \
    LINK(RegisterQuery, "RegisterQueryURL", "ck")                                                  \
    LINK(OrderFaq, "OrderFaqURL", "tw")                                                            \
    LINK(AccountCenter, "AccountCenterURL", "ac")                                                  \
    LINK(TermsService, "TermsServiceURL", "tc")                                                    \
    LINK(PrivacyPolicy, "PrivacyPolicyURL", "p")

/// A field of the agent data: one per row of the schema, in its order.
enum class EVyrAgentField : unsigned char {
#define EVYR_SCHEMA_FIELD(field, ...) field,
    EVYR_AGENT_SCHEMA(EVYR_SCHEMA_FIELD, EVYR_SCHEMA_FIELD)
#undef EVYR_SCHEMA_FIELD
};

/// What a reserved key fills.
enum class EVyrAgentFill : unsigned char {
    Flag, ///< the agent flag: set by the value "1" alone
    Channel, ///< the channel, which carries over from the languages read before
    Text, ///< a text field, answered where the file set it
    Link, ///< a link kind's address, answered where the file set it
};

/// A row of the schema.
struct EVyrAgentKey
{
    QLatin1String key; ///< compared exactly and case-sensitively
    EVyrAgentField field;
    EVyrAgentFill fills;
    EVyrLinkKinds::Kind linkKind; ///< the link kind it fills; None unless fills is Link
    QLatin1String name; ///< its name in JSON reports; a link's LinkType enumerator
    QLatin1String label; ///< its label in tables
    QLatin1String actionCode; ///< a link kind's "a" parameter; empty for the others
};

namespace EVyrAgentSchema {

/// The rows, as EVYR_AGENT_SCHEMA lists them: row i is the row of field i.
inline constexpr EVyrAgentKey rows[] = {
#define EVYR_SCHEMA_VALUE(field, fills, key, name, label)                                          \
    {evyrLatin1(key),  EVyrAgentField::field, EVyrAgentFill::fills, EVyrLinkKinds::None,           \
     evyrLatin1(name), evyrLatin1(label),     QLatin1String()},
#define EVYR_SCHEMA_LINK(kind, key, code)                                                          \
    {evyrLatin1(key),          EVyrAgentField::kind,     EVyrAgentFill::Link, EVyrLinkKinds::kind, \
     evyrLatin1("Link" #kind), evyrLatin1("Link" #kind), evyrLatin1(code)},
    EVYR_AGENT_SCHEMA(EVYR_SCHEMA_VALUE, EVYR_SCHEMA_LINK)
#undef EVYR_SCHEMA_VALUE
#undef EVYR_SCHEMA_LINK
};

/// How many fields there are, one per row.
inline constexpr int fieldCount = int(sizeof(rows) / sizeof(rows[0]));

/// The row of a field.
constexpr const EVyrAgentKey &row(EVyrAgentField field)
{
    return rows[size_t(field)];
}

/// The position of a field in the storage's arrays.
constexpr size_t slot(EVyrAgentField field)
{
    return size_t(field);
}

/// How many rows fill what.
constexpr int countOf(EVyrAgentFill fills)
{
    int count = 0;
    for (const EVyrAgentKey &key : rows)
        count += key.fills == fills;
    return count;
}

/// The number of link kinds with a key.
inline constexpr int linkCount = countOf(EVyrAgentFill::Link);

/// The fields of the link kinds with a key, in the schema's order.
inline constexpr std::array<EVyrAgentField, linkCount> links = [] {
    std::array<EVyrAgentField, linkCount> fields {};
    size_t at = 0;
    for (const EVyrAgentKey &key : rows) {
        if (key.fills == EVyrAgentFill::Link)
            fields[at++] = key.field;
    }
    return fields;
}();

/// The fields answered as text (the channel and the text fields), in the schema's order:
/// what reports show besides the agent flag and the links.
inline constexpr std::array<EVyrAgentField,
                            countOf(EVyrAgentFill::Channel) + countOf(EVyrAgentFill::Text)>
    texts = [] {
        std::array<EVyrAgentField, countOf(EVyrAgentFill::Channel) + countOf(EVyrAgentFill::Text)>
            fields {};
        size_t at = 0;
        for (const EVyrAgentKey &key : rows) {
            if (key.fills == EVyrAgentFill::Channel || key.fills == EVyrAgentFill::Text)
                fields[at++] = key.field;
        }
        return fields;
    }();

/// One above the largest link kind with a key.
inline constexpr int kindLimit = [] {
    int limit = 0;
    for (const EVyrAgentKey &key : rows)
        limit = key.linkKind >= limit ? key.linkKind + 1 : limit;
    return limit;
}();

/// By link kind, the row of the kind's key; null for a kind without one.
inline constexpr std::array<const EVyrAgentKey *, kindLimit> byKind = [] {
    std::array<const EVyrAgentKey *, kindLimit> keys {};
    for (const EVyrAgentKey &key : rows) {
        if (key.fills == EVyrAgentFill::Link)
            keys[size_t(key.linkKind)] = &key;
    }
    return keys;
}();

/// The row of a link kind's key; null for any other value (None, Other, no kind).
constexpr const EVyrAgentKey *linkRow(int kind)
{
    return kind >= 0 && kind < kindLimit ? byKind[size_t(kind)] : nullptr;
}

/// The reserved keys by length: a key is compared with the few of its own length (most extra
/// keys are of a length no reserved key has). The sizes are checked against the rows when they
/// are compiled, so that no key can be left out.
class Index
{
public:
    static constexpr int longest = 18; ///< the longest reserved key
    static constexpr int ofOneLength = 3; ///< the most reserved keys of one length

    /// The row a key (UTF-8 bytes or UTF-16 units) is the key of, exactly, or null. The
    /// reserved keys are ASCII, so a UTF-8 key equals one only byte for byte.
    template<typename Char>
    const EVyrAgentKey *find(const Char *key, qsizetype size) const
    {
        if (size > longest || size == 0)
            return nullptr;
        for (const EVyrAgentKey *reserved : byLength[size]) {
            if (!reserved)
                break;
            if (equals(key, reserved->key.data(), size))
                return reserved;
        }
        return nullptr;
    }
    const EVyrAgentKey *find(QStringView key) const { return find(key.utf16(), key.size()); }

    /// The ofOneLength places for the rows whose key has size characters: those rows, then
    /// nulls.
    const EVyrAgentKey *const *ofLength(qsizetype size) const
    {
        static constexpr const EVyrAgentKey *none[ofOneLength] = {};
        return size > 0 && size <= longest ? byLength[size] : none;
    }

    const EVyrAgentKey *byLength[longest + 1][ofOneLength] = {};

private:
    static bool equals(const char16_t *key, const char *latin1, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) {
            if (key[i] != char16_t(static_cast<unsigned char>(latin1[i])))
                return false;
        }
        return true;
    }
    static bool equals(const char *key, const char *latin1, qsizetype size)
    {
        // Most keys differ from a reserved key of their length in the first byte.
        return key[0] == latin1[0] && std::memcmp(key, latin1, size_t(size)) == 0;
    }
};

/// The index, made once.
const Index &index();

/// "HasAgent": the key whose value agentValue() names an agent.
constexpr QLatin1String agentKey()
{
    return row(EVyrAgentField::HasAgent).key;
}

/// "ChannelString": the key of the channel.
constexpr QLatin1String channelKey()
{
    return row(EVyrAgentField::Channel).key;
}

/// "1", the one value of the agent flag's key that names an agent.
constexpr QLatin1String agentValue()
{
    return evyrLatin1("1");
}

/// "SEO": the channel before any agent file names one.
constexpr QLatin1String defaultChannel()
{
    return evyrLatin1("SEO");
}

/// Whether value is what the dealer answers for a reserved key that no agent file gave: the
/// channel's default for the channel, nothing for every other.
bool answersNothing(const EVyrAgentKey &reserved, QStringView value);

/// The row whose key is key exactly, or null.
inline const EVyrAgentKey *find(QStringView key)
{
    return index().find(key);
}

/// Whether key is a reserved key (letter case counts).
inline bool isReserved(QStringView key)
{
    return find(key) != nullptr;
}

/// The link kind a reserved key fills, or EVyrLinkKinds::None for any other key.
inline int linkKindOf(QStringView key)
{
    const EVyrAgentKey *reserved = find(key);
    return reserved ? int(reserved->linkKind) : int(EVyrLinkKinds::None);
}

/// The reserved keys, in the rows' order.
QStringList keys();

} // namespace EVyrAgentSchema

#endif // EVYRAGENTSCHEMA_H
