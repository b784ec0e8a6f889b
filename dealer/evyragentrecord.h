/*
    What the dealer answers for the agent file it read last, as one plain value: whether the
    file was read, the agent flag, the channel, the product ids, the About box's home address,
    each link kind's address and the extra entries. The dealer fills it from one switch's data
    (EVyrMacDealer::record()); the tools' inspection and reports, the stamp's report, the
    tests' reference reading, the benchmark and the fuzzers take it. Its fields are the rows
    of EVyrAgentSchema: a row added there is a field here.
*/
#ifndef EVYRAGENTRECORD_H
#define EVYRAGENTRECORD_H

#include "evyragentschema.h"
#include "evyrlatin1_p.h"

#include <QHash>
#include <QString>

#include <array>

struct EVyrAgentRecord
{
    /// "SEO": the channel before any agent file names one.
    static constexpr QLatin1String defaultChannel() { return EVyrAgentSchema::defaultChannel(); }

    EVyrAgentRecord() { text(EVyrAgentField::Channel) = QString(defaultChannel()); }

    bool read = false; ///< whether the agent file could be opened and read
    bool hasAgent = false;
    /// Each field's text, by EVyrAgentSchema::slot: the channel (defaultChannel() until a
    /// file names one, as a dealer that read nothing answers), the text fields, and each link
    /// kind's address as the file gives it (getLinkAddress adds the host's version). The
    /// agent flag's stays empty.
    std::array<QString, EVyrAgentSchema::fieldCount> texts;
    QHash<QString, QString> extras; ///< the extra (non-reserved) keys and their values

    /// The text of a field: record.text(EVyrAgentField::Pid).
    QString &text(EVyrAgentField field) { return texts[EVyrAgentSchema::slot(field)]; }
    const QString &text(EVyrAgentField field) const { return texts[EVyrAgentSchema::slot(field)]; }
    /// The address of a link kind with a key; empty for any other kind.
    QString link(int kind) const
    {
        const EVyrAgentKey *row = EVyrAgentSchema::linkRow(kind);
        return row ? text(row->field) : QString();
    }

    bool operator==(const EVyrAgentRecord &other) const;
    bool operator!=(const EVyrAgentRecord &other) const { return !(*this == other); }
    /// The first field in which the two differ, for a message ("pid: 1 / 2"); empty when none.
    QString differenceFrom(const EVyrAgentRecord &other) const;
};

#endif // EVYRAGENTRECORD_H
