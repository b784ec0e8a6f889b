/*
    The agent data one language switch read: what the dealer answers from until the next
    switch publishes another. It is filled by one thread and then only read (its extra keys'
    index is built on the first lookup, under a lock of its own), so any number of threads may
    read it at once while the next switch fills another.
*/
#ifndef EVYRAGENTDATA_H
#define EVYRAGENTDATA_H

#include "evyragentrecord.h"
#include "evyragentschema.h"
#include "evyrextraentries.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <bitset>

struct EVyrAgentData
{
    /// Empties it for the next switch, keeping its memory; the channel is the one given (it
    /// carries over from the languages read before).
    void reset(const QString &carriedChannel);
    /// Makes it hold what given holds, in memory of its own (see copyOf).
    void copyFrom(const EVyrAgentData &given);
    /// Gives back what the data read since reset() does not need of the memory kept.
    void fit();
    /// The bytes it holds, its containers' capacities.
    qsizetype heldBytes() const;

    /// What the file gave a field (the flag's field holds nothing: see hasAgent), where it set
    /// it; a null string otherwise. The channel is always answered. Every answer is a copy of
    /// its own, which shares no memory with the data (see copyOf).
    QString fieldValue(EVyrAgentField field) const
    {
        const size_t at = EVyrAgentSchema::slot(field);
        return EVyrAgentSchema::row(field).fills == EVyrAgentFill::Channel || fieldsSet.test(at)
            ? copyOf(values[at])
            : QString();
    }
    /// The channel as read so far.
    const QString &channel() const
    {
        return values[EVyrAgentSchema::slot(EVyrAgentField::Channel)];
    }
    /// A copy of value in memory of its own. The data's values are handed to other threads so:
    /// an implicitly shared copy would have its last reference let go inside Qt, whose
    /// reference counts ThreadSanitizer cannot see, and a run of it could no longer tell a
    /// real race from that.
    static QString copyOf(const QString &value)
    {
        return value.isNull() ? QString() : QString(value.constData(), value.size());
    }
    /// The agent's address of a link kind as the file wrote it (for EVyrLinkKinds::Other the
    /// value of the extra key key); empty where there is none.
    QString linkAddress(int type, const QString &key) const;

    QString language; ///< the code the switch was asked for
    bool loaded = false; ///< whether its agent file could be opened and read
    bool hasAgent = false;
    /// The fields the file set, by EVyrAgentSchema::slot.
    std::bitset<EVyrAgentSchema::fieldCount> fieldsSet;
    /// Each field's text (the channel's, the text fields', the link kinds' addresses), by
    /// EVyrAgentSchema::slot; the agent flag's stays empty.
    std::array<QString, EVyrAgentSchema::fieldCount> values;
    EVyrExtraEntries extras;
    QByteArray fileBytes; ///< the file's bytes, which extras may point into
    QByteArray utf16Bytes; ///< a UTF-16 file's text as the byte scanner reads it, likewise
    QByteArray lineScratch; ///< the reader's copy of a line with a carriage return in it

    /// What the data gives key, as the dealer's answers hold it: for "HasAgent" "1" or
    /// nothing, for a link key its address without the version, for an extra key its value.
    /// Empty where the file gives key nothing.
    QString valueOf(QStringView key) const;
    /// Every answer of the data as one value; its extra entries only withExtras (a caller that
    /// lists millions of them takes them sorted, without a hash on the way).
    EVyrAgentRecord record(bool withExtras = true) const;
    /// The extra (non-reserved) keys with their values.
    QHash<QString, QString> extraEntries() const;
};

#endif // EVYRAGENTDATA_H
