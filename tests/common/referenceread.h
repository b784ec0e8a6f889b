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

#include "evyragentrecord.h"
#include "evyragentschema.h"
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

/// The entries of a text added to a state, as the dealer's reading adds them.
inline AgentState add(AgentState state, const QString &text)
{
    EVyrEntryScanner scanner(text);
    QStringView key;
    QStringView value;
    while (scanner.nextEntry(&key, &value)) {
        if (key == EVyrMacDealer::hasAgentKey()) {
            state.hasAgent = state.hasAgent || value == EVyrMacDealer::hasAgentValue();
        } else if (key == EVyrMacDealer::channelKey()) {
            state.text(EVyrAgentField::Channel) = value.toString();
        } else if (key == QLatin1String("MainPid")) {
            state.text(EVyrAgentField::MainPid) = value.toString();
        } else if (key == QLatin1String("pid")) {
            state.text(EVyrAgentField::Pid) = value.toString();
        } else if (key == QLatin1String("HomeString")) {
            state.text(EVyrAgentField::HomeString) = value.toString();
        } else {
            const EVyrAgentKey *link = EVyrAgentSchema::linkRow(EVyrMacDealer::linkKindOf(key));
            if (link)
                state.text(link->field) = value.toString();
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
            || EVyrMacDealer::isReservedKey(it.key()))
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
    for (const EVyrAgentField link : EVyrAgentSchema::links)
        state.text(link) = dealer.getLinkAddress(EVyrAgentSchema::row(link).linkKind, QString());
    state.extras = dealer.snapshot()->extraEntries();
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
