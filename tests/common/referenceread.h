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
#include "evyragentschema.h"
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

/// Sets the address of a link kind of the reference's table in a state; a kind the record
/// has no field for shows as a difference.
inline void setLink(AgentState &state, int kind, const QString &address)
{
    if (const EVyrAgentKey *row = EVyrAgentSchema::linkRow(kind))
        state.text(row->field) = address;
    else
        state.extras.insert(QStringLiteral("(no field for link kind %1)").arg(kind), address);
}

/// The entries of a text added to a state, as the dealer's reading adds them.
inline AgentState add(AgentState state, const QString &text)
{
    EVyrEntryScanner scanner(text);
    QStringView key;
    QStringView value;
    while (scanner.nextEntry(&key, &value)) {
        if (key == QLatin1String(ReferenceKeys::hasAgentKey)) {
            state.hasAgent = state.hasAgent || value == QLatin1String(ReferenceKeys::hasAgentValue);
        } else if (key == QLatin1String(ReferenceKeys::channelKey)) {
            state.text(EVyrAgentField::Channel) = value.toString();
        } else if (key == QLatin1String(ReferenceKeys::mainPidKey)) {
            state.text(EVyrAgentField::MainPid) = value.toString();
        } else if (key == QLatin1String(ReferenceKeys::pidKey)) {
            state.text(EVyrAgentField::Pid) = value.toString();
        } else if (key == QLatin1String(ReferenceKeys::homeKey)) {
            state.text(EVyrAgentField::HomeString) = value.toString();
        } else {
            const int kind = ReferenceKeys::linkKindOf(key);
            if (kind >= 0)
                setLink(state, kind, value.toString());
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
    after.text(EVyrAgentField::Channel) = before.text(EVyrAgentField::Channel);
    QString text;
    after.read = EVyrSafeFile::readText(path, &text).ok();
    return after.read ? add(after, text) : after;
}

/// state, with every extra key that data cannot find by name (other being its LinkOther
/// address), or that is a reserved key, marked: a failure shows as a changed value.
template<typename Other>
AgentState checkedExtras(AgentState state, const EVyrAgentData &data, const Other &other)
{
    for (auto it = state.extras.begin(); it != state.extras.end(); ++it) {
        if (other(it.key()) != it.value() || !data.extras.contains(it.key())
            || ReferenceKeys::isReserved(it.key()))
            it.value() += QStringLiteral(" (not found by its key)");
    }
    if (data.extras.size() != state.extras.size())
        state.extras.insert(QStringLiteral("(count)"), QString::number(data.extras.size()));
    return state;
}

/// What a dealer's public queries give, read being what its last switch returned. Also
/// checks that every extra key is found by name, as a LinkOther address, and that none is a
/// reserved key; a failure shows as a changed value.
inline AgentState stateOf(EVyrMacDealer &dealer, bool opened)
{
    AgentState state;
    state.read = opened;
    state.hasAgent = dealer.hasAgentInfo();
    state.text(EVyrAgentField::MainPid) = dealer.getMainPID();
    state.text(EVyrAgentField::Pid) = dealer.getPID();
    state.text(EVyrAgentField::HomeString) = dealer.getHomeAddressForAboutShow();
    state.text(EVyrAgentField::Channel) = dealer.getChannel();
    state.extras = dealer.snapshot()->extraEntries();
    for (const ReferenceKeys::LinkKey &link : ReferenceKeys::linkKeys)
        setLink(state, link.kind, dealer.getLinkAddress(link.kind, QString()));
    return checkedExtras(state, *dealer.snapshot(), [&dealer](const QString &key) {
        return dealer.getLinkAddress(EVyrLinkKinds::Other, key);
    });
}

/// What agent data read outside a dealer answers, with the same checks of its extra keys.
inline AgentState stateOf(const EVyrAgentData &data)
{
    return checkedExtras(data.record(), data, [&data](const QString &key) {
        return data.linkAddress(EVyrLinkKinds::Other, key);
    });
}

} // namespace ReferenceRead

#endif // REFERENCEREAD_H
