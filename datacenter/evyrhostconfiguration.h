/*
    The host configuration map EVyrDataCenter::initData() takes: its five keys, the kind of
    value each holds, and what the data center reads of a map. The tools check a configuration
    file against the same keys and kinds.
*/
#ifndef EVYRHOSTCONFIGURATION_H
#define EVYRHOSTCONFIGURATION_H

#include <QLatin1String>
#include <QMap>
#include <QString>
#include <QVariant>

#include <array>

class EVyrHostConfiguration
{
public:
    enum Key {
        LinkAddress, ///< "VYR_Link_Address": the redirect links' base address
        ShortVersion, ///< "ShortVersion": appended to redirect links by getLinkAddress()
        AboutAddresses, ///< "AboutUrlDisplayString": language code -> About box's address
        LanguagePids, ///< "Language2Pid_ConversionTable": language code -> product id
        CustomLinkParameters, ///< "Custom_Link_Parameters": LinkOther key -> action code
    };

    /// What a key's value is, as the data center reads it.
    enum Kind {
        Text, ///< a string
        TextOrNumber, ///< a string or a number (read as its text)
        TextTable, ///< an object of strings
        TextOrNumberTable, ///< an object of strings or numbers (each read as its text)
    };

    struct KeyInfo
    {
        Key key;
        QLatin1String name;
        Kind kind;
    };

    /// The keys, in the order of Key.
    static const std::array<KeyInfo, 5> &keys();
    /// The name of key in the map.
    static QLatin1String name(Key key) { return keys()[size_t(key)].name; }
    /// Whether kind is an object of values.
    static bool isTable(Kind kind) { return kind == TextTable || kind == TextOrNumberTable; }
    /// Whether kind takes a number as its text.
    static bool takesNumbers(Kind kind)
    {
        return kind == TextOrNumber || kind == TextOrNumberTable;
    }

    /// What the data center reads of configuration: each key's value converted to its kind, an
    /// empty value where the key is missing or its value does not convert.
    static EVyrHostConfiguration read(const QMap<QString, QVariant> &configuration);

    QString linkAddress;
    QString shortVersion;
    QMap<QString, QVariant> aboutAddresses;
    QMap<QString, QString> languagePids; ///< each product id as text
    QMap<QString, QVariant> customLinkParameters;
};

#endif // EVYRHOSTCONFIGURATION_H
