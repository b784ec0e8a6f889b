/*
    What the dealer answers for the agent file it read last, as one plain value: whether the
    file was read, the agent flag, the channel, the product ids, the About box's home address,
    each link kind's address and the extra entries. The dealer fills it from one switch's data
    (EVyrMacDealer::record()); the tools' inspection and reports, the stamp's report, the
    tests' reference reading, the benchmark and the fuzzers take it, and its text fields come
    from one table, so that a field is added here and where the dealer fills it.
*/
#ifndef EVYRAGENTRECORD_H
#define EVYRAGENTRECORD_H

#include "evyrlatin1_p.h"
#include "evyrlinkkinds.h"

#include <QHash>
#include <QString>

#include <array>

struct EVyrAgentRecord
{
    /// "SEO": the channel before any agent file names one.
    static constexpr QLatin1String defaultChannel() { return evyrLatin1("SEO"); }

    bool read = false; ///< whether the agent file could be opened and read
    bool hasAgent = false;
    /// defaultChannel() until a file names one, as a dealer that read nothing answers.
    QString channel = QString(defaultChannel());
    QString mainPid;
    QString pid;
    QString homeString;
    /// Each link kind's address, EVyrLinkKinds::Installed to PrivacyPolicy, as the file gives
    /// it (getLinkAddress adds the host's version).
    std::array<QString, EVyrLinkKinds::Other> links;
    QHash<QString, QString> extras; ///< the extra (non-reserved) keys and their values

    /// A text field: its name in JSON reports, its label in tables, and where it is.
    struct TextField
    {
        QLatin1String name;
        QLatin1String label;
        QString EVyrAgentRecord::*member;
    };
    /// The text fields in the order reports show them.
    static const std::array<TextField, 4> &textFields();

    bool operator==(const EVyrAgentRecord &other) const;
    bool operator!=(const EVyrAgentRecord &other) const { return !(*this == other); }
    /// The first field in which the two differ, for a message ("pid: 1 / 2"); empty when none.
    QString differenceFrom(const EVyrAgentRecord &other) const;
};

#endif // EVYRAGENTRECORD_H
