/*
    Re-reads a finished partner build, the gate of a CI job before it ships. Every language
    folder Apple may read is read by the module's rule (the table's folders, through the
    module's dealer and, with a host configuration, its data center) and by Apple's (every
    .lproj folder, those the module never reads too): each of the partner's keys must read as
    given, and no other reserved key may be there in any form. A signed build's agent files are
    set against its seal, and a batch's build against its build record: the source it was made
    from, the steps it says were done, the files it was finished with.
*/
#ifndef EVYRSTAMPVERIFY_H
#define EVYRSTAMPVERIFY_H

#include "evyrseal.h"
#include "evyrstamp.h"

#include <QJsonArray>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class EVyrStampVerify
{
public:
    /// One way a build is not the partner's.
    struct Difference
    {
        QString folder; ///< the language folder ("en.lproj"), or empty for the whole build
        QString key; ///< the key or file, where one is concerned
        QString expected;
        QString actual;
        QString reading; ///< "module", "apple", "data center", "seal" or "record"
        QString message; ///< the whole of it, naming the file
    };
    using Differences = QVector<Difference>;

    /// What is asked of a build beyond its data.
    struct Gate
    {
        bool requireSigned = false; ///< an unsigned build fails, and one signed ad hoc
        bool allowAdHoc = false; ///< with requireSigned: a build signed ad hoc passes
        bool requireNotarized = false; ///< a build needs an accepted, stapled ticket
        bool requireDmg = false; ///< a build needs its disk image, holding it
        bool requireRecord = false; ///< a build without a build record fails (a batch's)
        QString sourceDigest; ///< the build must have been made from this source; empty: any
        QString source; ///< that source bundle, whose own entries a build may hold
    };

    /// The differences between what the build at resources reads and the partner's data, and
    /// each agent file of a signed build that breaks its seal. Empty when the build is the
    /// partner's exactly.
    static Differences differences(const QString &resources, const EVyrStamp::Agent &agent,
                                   const EVyrStamp::Options &options);
    /// The differences of one table language (its folder read by the module and by Apple).
    static Differences languageDifferences(const QString &resources, const QString &code,
                                           const EVyrStamp::Agent &agent,
                                           const EVyrStamp::Options &options);
    /// The same for a batch's build at bundle, with what its build record says was done (a
    /// build without one fails) and what gate asks.
    static Differences buildDifferences(const QString &bundle, const EVyrStamp::Agent &agent,
                                        const EVyrStamp::Options &options, const Gate &gate);

    /// The own entries of the bundle at bundle: the keys of no reserved key (in any form) that
    /// Apple reads in each agent file, by its path inside Resources ("de.lproj/InfoPlist.strings",
    /// and "InfoPlist.strings" for the one outside the language folders).
    static QMap<QString, QStringList> sourceKeys(const QString &bundle);

    /// The agent data of the bundle at bundle, by the module's reading of each table language
    /// it has a folder of: the reserved keys that hold a value (the channel, another than its
    /// default). What a build made with --merge keeps where its partner gives no value.
    static EVyrStamp::Agent sourceAgent(const QString &bundle);

    static QStringList messages(const Differences &differences);
    static QJsonArray toJson(const Differences &differences);
};

#endif // EVYRSTAMPVERIFY_H
