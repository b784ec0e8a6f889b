/*
 * Keeps, copies, measures and answers from the data of one agent file. Reserved keys have fixed
 * slots, with a bit in fieldsSet for those the file gave; other keys go to extras, whose entries
 * may point into the byte buffers held beside them. An object can be filled again: reset() comes
 * before the filling, fit() trims after it, and the pool goes by heldBytes() when it decides
 * whether to keep one.
 */
#include "evyragentdata.h"

namespace {

// A value far larger than what it holds now gives its memory back.
void fitted(QString &value)
{
    // With 100 characters held, a capacity of up to 4296 is kept, so ordinary changes in length do
    // not cost a new allocation.
    if (value.capacity() > 2 * value.size() + 4096)
        value.squeeze();
}

} // namespace

void EVyrAgentData::reset(const QString &carriedChannel)
{
    language.clear();
    loaded = false;
    hasAgent = false;
    // The other fields' old texts stay in values: with their bits cleared fieldValue() no longer
    // returns them, and the next file's texts can reuse their memory.
    fieldsSet.reset();
    values[EVyrAgentSchema::slot(EVyrAgentField::Channel)] = carriedChannel;
    extras.clear();
}

void EVyrAgentData::copyFrom(const EVyrAgentData &given)
{
    language = copyOf(given.language);
    loaded = given.loaded;
    hasAgent = given.hasAgent;
    fieldsSet = given.fieldsSet;
    for (size_t slot = 0; slot < values.size(); ++slot)
        values[slot] = copyOf(given.values[slot]);
    // Entries are added one by one because those of given may point into its fileBytes, which is
    // not copied here.
    extras.clear();
    for (qsizetype i = 0; i < given.extras.size(); ++i)
        extras.add(given.extras.keyAt(i), given.extras.valueAt(i));
}

void EVyrAgentData::fit()
{
    extras.fit();
    for (QString &value : values)
        fitted(value);
    for (QByteArray *bytes : {&fileBytes, &utf16Bytes, &lineScratch}) {
        if (bytes->capacity() > 2 * bytes->size() + 1024 * 1024)
            bytes->squeeze();
    }
}

qsizetype EVyrAgentData::heldBytes() const
{
    qsizetype held =
        extras.heldBytes() + fileBytes.capacity() + utf16Bytes.capacity() + lineScratch.capacity();
    for (const QString &value : values)
        held += qsizetype(value.capacity()) * qsizetype(sizeof(QChar));
    return held;
}

QString EVyrAgentData::linkAddress(int type, const QString &key) const
{
    if (type == EVyrLinkKinds::Other)
        return extras.value(QStringView(key));
    const EVyrAgentKey *link = EVyrAgentSchema::linkRow(type);
    return link ? fieldValue(link->field) : QString();
}

QString EVyrAgentData::valueOf(QStringView key) const
{
    const EVyrAgentKey *reserved = EVyrAgentSchema::find(key);
    if (!reserved)
        return extras.value(key);
    switch (reserved->fills) {
    // The reader raises hasAgent and leaves the flag's slot in values empty, so the text is made
    // from the flag here.
    case EVyrAgentFill::Flag:
        return hasAgent ? QString(EVyrAgentSchema::agentValue()) : QString();
    case EVyrAgentFill::Channel:
    case EVyrAgentFill::Text:
    case EVyrAgentFill::Link:
        break;
    }
    return fieldValue(reserved->field);
}

EVyrAgentRecord EVyrAgentData::record(bool withExtras) const
{
    EVyrAgentRecord record;
    record.read = loaded;
    record.hasAgent = hasAgent;
    for (const EVyrAgentKey &row : EVyrAgentSchema::rows)
        record.text(row.field) = fieldValue(row.field);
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
