/*
    The reserved keys of an agent file: the keys that fill the dealer's own fields, in one
    table, found by their length and bytes. Every other key is an extra key.
*/
#ifndef EVYRRESERVEDKEYS_H
#define EVYRRESERVEDKEYS_H

#include <QLatin1String>
#include <QStringView>

#include <cstring>

namespace EVyrReservedKeys {

struct ReservedKey
{
    QLatin1String key;
    int field; ///< an EVyrAgentData::Field, or the link kind (0 and up) it fills
};

/// The table, compared exactly and case-sensitively, in this order.
const ReservedKey *begin();
const ReservedKey *end();

/// The reserved keys by length: a key is compared with the few of its own length (most extra
/// keys are of a length no reserved key has). The sizes are checked against the table when it
/// is compiled, so that no key can be left out.
class Index
{
public:
    static constexpr int longest = 18; ///< the longest reserved key
    static constexpr int ofOneLength = 3; ///< the most reserved keys of one length

    /// The reserved key a key (UTF-8 bytes or UTF-16 units) is, exactly, or null. The reserved
    /// keys are ASCII, so a UTF-8 key equals one only byte for byte.
    template<typename Char>
    const ReservedKey *find(const Char *key, qsizetype size) const
    {
        if (size > longest || size == 0)
            return nullptr;
        for (const ReservedKey *reserved : byLength[size]) {
            if (!reserved)
                break;
            if (equals(key, reserved->key.data(), size))
                return reserved;
        }
        return nullptr;
    }
    const ReservedKey *find(QStringView key) const { return find(key.utf16(), key.size()); }

    const ReservedKey *byLength[longest + 1][ofOneLength] = {};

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

inline const ReservedKey *find(QStringView key)
{
    return index().find(key);
}

} // namespace EVyrReservedKeys

#endif // EVYRRESERVEDKEYS_H
