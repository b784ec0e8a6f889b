/*
 * Turns the host's loosely typed map into plain members: keys() is the one table of names and
 * kinds, and read() looks up each value by the name it gives.
 */
#include "evyrhostconfiguration.h"

const std::array<EVyrHostConfiguration::KeyInfo, 5> &EVyrHostConfiguration::keys()
{
    // name() indexes this table by the enum's value, so a row out of Key's order would make read()
    // fetch another key's value.
    static const std::array<KeyInfo, 5> table {{
        {LinkAddress, QLatin1String("VYR_Link_Address"), Text},
        {ShortVersion, QLatin1String("ShortVersion"), TextOrNumber},
        {AboutAddresses, QLatin1String("AboutUrlDisplayString"), TextTable},
        {LanguagePids, QLatin1String("Language2Pid_ConversionTable"), TextOrNumberTable},
        {CustomLinkParameters, QLatin1String("Custom_Link_Parameters"), TextTable},
    }};
    return table;
}

EVyrHostConfiguration EVyrHostConfiguration::read(const QMap<QString, QVariant> &configuration)
{
    const auto value = [&](Key key) { return configuration.value(name(key)); };
    EVyrHostConfiguration values;
    values.linkAddress = value(LinkAddress).toString();
    values.shortVersion = value(ShortVersion).toString();
    values.aboutAddresses = value(AboutAddresses).toMap();
    const QMap<QString, QVariant> pids = value(LanguagePids).toMap();
    // A number such as 12 becomes "12"; an id that does not convert stays listed with an empty
    // text.
    for (auto it = pids.cbegin(); it != pids.cend(); ++it)
        values.languagePids.insert(it.key(), it.value().toString());
    values.customLinkParameters = value(CustomLinkParameters).toMap();
    return values;
}
