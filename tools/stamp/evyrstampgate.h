/*
    The verify command over builds: one bundle against one partner's data, or every partner's
    build in a batch's output folder (those of one shard), each read back by EVyrStampVerify
    with what the gate asks. One line per build and a summary go to the given stream, one entry
    per build to the report, where given.
*/
#ifndef EVYRSTAMPGATE_H
#define EVYRSTAMPGATE_H

#include "evyrstamp.h"
#include "evyrstampreport.h"
#include "evyrstampverify.h"

#include <QString>
#include <QTextStream>
#include <QVector>

class EVyrStampGate
{
public:
    struct Settings
    {
        /// The bundle (single) or the batch's output folder.
        QString path;
        /// One bundle against partners' only entry, by its data alone; otherwise a batch's
        /// builds, each at PATH/<name>/<the one .app there>, with its build record.
        bool single = false;
        EVyrStamp::Options options;
        EVyrStampVerify::Gate gate;
        int shardIndex = 1; ///< with shardCount N > 1: only partners of index K-1 modulo N
        int shardCount = 1;
        EVyrStampReport *report = nullptr;
    };

    /// Checks the builds and says how many of those checked differ (0: all pass).
    static int run(const Settings &settings, const QVector<EVyrStamp::Partner> &partners,
                   QTextStream &out);

    /// What the output folder outDir holds that is no listed partner's folder, by path.
    static QStringList strays(const QString &outDir, const QVector<EVyrStamp::Partner> &partners);
    /// Where partner's build of a batch is, with why it cannot be checked, where it cannot,
    /// and each thing beside it that is neither its record nor its disk image.
    static QString buildOf(const QString &outDir, const EVyrStamp::Partner &partner,
                           EVyrStampVerify::Differences *problems);
};

#endif // EVYRSTAMPGATE_H
