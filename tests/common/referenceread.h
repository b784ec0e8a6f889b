/*
    The language switch as the dealer first did it, kept as the reference its fast read is
    held against (by the tests, the differential fuzz target and the benchmark): open the agent
    file in text mode, read it whole with QTextStream and its defaults, take the entries the
    entry scanner finds in that text, the later entry of a key winning, into hashes. Keys are
    classified by the reference's own table (referencekeys.h), never by the module's.

    AgentState is what a host can see of a dealer through its public queries, so a dealer's
    state and the reference's compare field by field.
*/
#ifndef REFERENCEREAD_H
#define REFERENCEREAD_H

#include "evyragentrecord.h"
#include "evyrentryscanner.h"
#include "evyrlinkkinds.h"
#include "evyrmacdealer.h"
#include "evyrsafefile.h"
#include "referencekeys.h"

#include <QBuffer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

/// The reference's state is the module's record of answers: compared field by field.
using AgentState = EVyrAgentRecord;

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
        if (key == QLatin1String(ReferenceKeys::hasAgentKey)) {
            state.hasAgent = state.hasAgent || value == QLatin1String(ReferenceKeys::hasAgentValue);
        } else if (key == QLatin1String(ReferenceKeys::channelKey)) {
            state.channel = value.toString();
        } else if (key == QLatin1String(ReferenceKeys::mainPidKey)) {
            state.mainPid = value.toString();
        } else if (key == QLatin1String(ReferenceKeys::pidKey)) {
            state.pid = value.toString();
        } else if (key == QLatin1String(ReferenceKeys::homeKey)) {
            state.homeString = value.toString();
        } else {
            const int kind = ReferenceKeys::linkKindOf(key);
            if (kind >= 0)
                state.links[size_t(kind)] = value.toString();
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
    after.read = EVyrSafeFile::readText(path, &text).ok();
    return after.read ? add(after, text) : after;
}

/// What a dealer's public queries give, read being what its last switch returned. Also
/// checks that every extra key is found by name, as a LinkOther address, and that none is a
/// reserved key; a failure shows as a changed value.
inline AgentState stateOf(EVyrMacDealer &dealer, bool opened)
{
    AgentState state;
    state.read = opened;
    state.hasAgent = dealer.hasAgentInfo();
    state.mainPid = dealer.getMainPID();
    state.pid = dealer.getPID();
    state.homeString = dealer.getHomeAddressForAboutShow();
    state.channel = dealer.getChannel();
    for (int kind = 0; kind < int(state.links.size()); ++kind)
        state.links[size_t(kind)] = dealer.getLinkAddress(kind, QString());
    state.extras = dealer.extraEntries();
    for (auto it = state.extras.begin(); it != state.extras.end(); ++it) {
        if (dealer.getLinkAddress(EVyrLinkKinds::Other, it.key()) != it.value()
            || !dealer.hasExtraEntry(it.key()) || ReferenceKeys::isReserved(it.key()))
            it.value() += QStringLiteral(" (not found by its key)");
    }
    if (dealer.extraEntryCount() != state.extras.size())
        state.extras.insert(QStringLiteral("(count)"), QString::number(dealer.extraEntryCount()));
    return state;
}

} // namespace ReferenceRead

#endif // REFERENCEREAD_H
