/*
    The reserved keys of an agent file: the keys that fill the dealer's own fields, in one
    table, found by their length and bytes. Every other key is an extra key.
*/
#ifndef EVYRRESERVEDKEYS_H
#define EVYRRESERVEDKEYS_H

#include <QLatin1String>
#include <QStringView>

namespace EVyrReservedKeys {

struct ReservedKey
{
    QLatin1String key;
    int field; ///< an EVyrAgentData::Field, or the link kind (0 and up) it fills
};

/// The table, compared exactly and case-sensitively, in this order.
const ReservedKey *begin();
const ReservedKey *end();

/// The reserved key a key (UTF-8 bytes or UTF-16 units) is, exactly, or null.
const ReservedKey *find(const char *key, qsizetype size);
const ReservedKey *find(const char16_t *key, qsizetype size);
inline const ReservedKey *find(QStringView key)
{
    return find(key.utf16(), key.size());
}

} // namespace EVyrReservedKeys

#endif // EVYRRESERVEDKEYS_H
