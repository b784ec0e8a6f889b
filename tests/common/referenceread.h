/*
    The language switch as the dealer first did it, kept as the reference its fast read is
    held against (by the tests, the differential fuzz target and the benchmark): open the agent
    file in text mode, read it whole with QTextStream and its defaults, take the entries the
    entry scanner finds in that text, the later entry of a key winning, into hashes.

    AgentState is what a host can see of a dealer through its public queries, so a dealer's
    state and the reference's compare field by field.
*/
#ifndef REFERENCEREAD_H
#define REFERENCEREAD_H

#include "evyrentryscanner.h"
#include "evyrlinkkinds.h"
#include "evyrmacdealer.h"
#include "evyrsafefile.h"

#include <QBuffer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

struct AgentState
{
    bool opened = false;
    bool hasAgent = false;
    QString mainPid;
    QString pid;
    QString homeString;
    QString channel = QStringLiteral("SEO");
    QVector<QString> links = QVector<QString>(EVyrLinkKinds::Other);
    QHash<QString, QString> extras;

    bool operator==(const AgentState &other) const
    {
        return opened == other.opened && hasAgent == other.hasAgent && mainPid == other.mainPid
            && pid == other.pid && homeString == other.homeString && channel == other.channel
            && links == other.links && extras == other.extras;
    }
    bool operator!=(const AgentState &other) const { return !(*this == other); }

    /// The first field in which the two differ, for a failure message.
    QString differenceFrom(const AgentState &other) const
    {
        if (opened != other.opened)
            return QStringLiteral("opened");
        if (hasAgent != other.hasAgent)
            return QStringLiteral("HasAgent");
        if (mainPid != other.mainPid)
            return QStringLiteral("MainPid: ") + mainPid + QStringLiteral(" / ") + other.mainPid;
        if (pid != other.pid)
            return QStringLiteral("pid: ") + pid + QStringLiteral(" / ") + other.pid;
        if (homeString != other.homeString)
            return QStringLiteral("HomeString");
        if (channel != other.channel)
            return QStringLiteral("channel: ") + channel + QStringLiteral(" / ") + other.channel;
        for (int kind = 0; kind < links.size(); ++kind) {
            if (links.at(kind) != other.links.at(kind))
                return QString::fromLatin1(EVyrLinkKinds::name(kind));
        }
        if (extras.size() != other.extras.size())
            return QStringLiteral("%1 extra keys / %2").arg(extras.size()).arg(other.extras.size());
        for (auto it = extras.cbegin(); it != extras.cend(); ++it) {
            if (other.extras.value(it.key(), QStringLiteral("(none)")) != it.value())
                return QStringLiteral("extra key ") + it.key();
        }
        return QString();
    }
};

namespace ReferenceRead {

/// The text QTextStream reads from bytes in a device opened in text mode, with its defaults.
inline QString streamText(const QByteArray &bytes)
{
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream stream(&device);
    return stream.readAll();
}

/// The entries of a text added to a state, as parseFileData adds them.
inline AgentState add(AgentState state, const QString &text)
{
    EVyrEntryScanner scanner(text);
    QStringView key;
    QStringView value;
    while (scanner.nextEntry(&key, &value)) {
        if (key == EVyrMacDealer::hasAgentKey()) {
            state.hasAgent = state.hasAgent || value == EVyrMacDealer::hasAgentValue();
        } else if (key == EVyrMacDealer::channelKey()) {
            state.channel = value.toString();
        } else if (key == QLatin1String("MainPid")) {
            state.mainPid = value.toString();
        } else if (key == QLatin1String("pid")) {
            state.pid = value.toString();
        } else if (key == QLatin1String("HomeString")) {
            state.homeString = value.toString();
        } else {
            const int kind = EVyrMacDealer::linkKindOf(key);
            if (kind >= 0)
                state.links[kind] = value.toString();
            else
                state.extras.insert(key.toString(), value.toString());
        }
    }
    return state;
}

/// The reference's language switch from a state (only the channel carries over) to the agent
/// file at path: opened in text mode and read whole with QTextStream.
inline AgentState change(const AgentState &before, const QString &path)
{
    AgentState after;
    after.channel = before.channel;
    QString text;
    after.opened = EVyrSafeFile::readText(path, &text).ok();
    return after.opened ? add(after, text) : after;
}

/// What a dealer's public queries give, opened being what its last switch returned. Also
/// checks that every extra key is found by name, as a LinkOther address, and that none is a
/// reserved key; a failure shows as a changed value.
inline AgentState stateOf(EVyrMacDealer &dealer, bool opened)
{
    AgentState state;
    state.opened = opened;
    state.hasAgent = dealer.hasAgentInfo();
    state.mainPid = dealer.getMainPID();
    state.pid = dealer.getPID();
    state.homeString = dealer.getHomeAddressForAboutShow();
    state.channel = dealer.getChannel();
    for (int kind = 0; kind < state.links.size(); ++kind)
        state.links[kind] = dealer.getLinkAddress(kind, QString());
    state.extras = dealer.extraEntries();
    for (auto it = state.extras.begin(); it != state.extras.end(); ++it) {
        if (dealer.getLinkAddress(EVyrLinkKinds::Other, it.key()) != it.value()
            || !dealer.hasExtraEntry(it.key()) || EVyrMacDealer::isReservedKey(it.key()))
            it.value() += QStringLiteral(" (not found by its key)");
    }
    if (dealer.extraEntryCount() != state.extras.size())
        state.extras.insert(QStringLiteral("(count)"), QString::number(dealer.extraEntryCount()));
    return state;
}

} // namespace ReferenceRead

#endif // REFERENCEREAD_H
