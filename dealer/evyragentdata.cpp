#include "evyragentdata.h"

#include "evyrmacdealer.h"
#include "evyrreservedkeys.h"

namespace {

// A value far larger than what it holds now gives its memory back.
void fitted(QString &value)
{
    if (value.capacity() > 2 * value.size() + 4096)
        value.squeeze();
}

} // namespace

void EVyrAgentData::reset(const QString &carriedChannel)
{
    language.clear();
    loaded = false;
    hasAgent = false;
    fieldsSet.reset();
    channel = carriedChannel;
    extras.clear();
}

void EVyrAgentData::copyFrom(const EVyrAgentData &given)
{
    language = copyOf(given.language);
    loaded = given.loaded;
    hasAgent = given.hasAgent;
    fieldsSet = given.fieldsSet;
    for (QString EVyrAgentData::*value : {&EVyrAgentData::mainPid, &EVyrAgentData::pid,
                                          &EVyrAgentData::homeString, &EVyrAgentData::channel})
        this->*value = copyOf(given.*value);
    for (size_t kind = 0; kind < links.size(); ++kind)
        links[kind] = copyOf(given.links[kind]);
    extras.clear();
    for (qsizetype i = 0; i < given.extras.size(); ++i)
        extras.add(given.extras.keyAt(i), given.extras.valueAt(i));
}

void EVyrAgentData::fit()
{
    extras.fit();
    for (QString *value : {&mainPid, &pid, &homeString, &channel})
        fitted(*value);
    for (QString &link : links)
        fitted(link);
    for (QByteArray *bytes : {&fileBytes, &utf16Bytes, &lineScratch}) {
        if (bytes->capacity() > 2 * bytes->size() + 1024 * 1024)
            bytes->squeeze();
    }
}

qsizetype EVyrAgentData::heldBytes() const
{
    qsizetype held =
        extras.heldBytes() + fileBytes.capacity() + utf16Bytes.capacity() + lineScratch.capacity();
    for (const QString *value : {&mainPid, &pid, &homeString, &channel})
        held += qsizetype(value->capacity()) * qsizetype(sizeof(QChar));
    for (const QString &link : links)
        held += qsizetype(link.capacity()) * qsizetype(sizeof(QChar));
    return held;
}

QString EVyrAgentData::linkAddress(int type, const QString &key) const
{
    if (type == EVyrLinkKinds::Other)
        return extras.value(QStringView(key));
    if (type >= EVyrLinkKinds::Installed && type < EVyrLinkKinds::Other)
        return fieldValue(links[size_t(type)], type);
    return QString();
}

QString EVyrAgentData::valueOf(QStringView key) const
{
    const EVyrReservedKeys::ReservedKey *reserved = EVyrReservedKeys::find(key);
    if (!reserved)
        return extras.value(key);
    switch (reserved->field) {
    case HasAgentField:
        return hasAgent ? QString(EVyrMacDealer::hasAgentValue()) : QString();
    case ChannelField:
        return copyOf(channel);
    case MainPidField:
        return fieldValue(mainPid, MainPidField);
    case PidField:
        return fieldValue(pid, PidField);
    case HomeField:
        return fieldValue(homeString, HomeField);
    default:
        return fieldValue(links[size_t(reserved->field)], reserved->field);
    }
}

EVyrAgentRecord EVyrAgentData::record(bool withExtras) const
{
    EVyrAgentRecord record;
    record.read = loaded;
    record.hasAgent = hasAgent;
    record.channel = copyOf(channel);
    record.mainPid = fieldValue(mainPid, MainPidField);
    record.pid = fieldValue(pid, PidField);
    record.homeString = fieldValue(homeString, HomeField);
    for (int kind = EVyrLinkKinds::Installed; kind < EVyrLinkKinds::Other; ++kind)
        record.links[size_t(kind)] = fieldValue(links[size_t(kind)], kind);
    if (withExtras)
        record.extras = extraEntries();
    return record;
}

QHash<QString, QString> EVyrAgentData::extraEntries() const
{
    QHash<QString, QString> entries;
    entries.reserve(int(extras.size()));
    for (qsizetype i = 0; i < extras.size(); ++i)
        entries.insert(extras.keyAt(i), extras.valueAt(i));
    return entries;
}
