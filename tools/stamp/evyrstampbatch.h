/*
    One stamped copy of a bundle per partner: OUT/<partner>/<bundle>. Every partner is checked
    against the source bundle before the first copy is made (names, values, what the stamp
    would refuse), and a fault that every partner would meet refuses the whole batch. Each copy
    is made in a work folder beside its final place, stamped and read back there, and renamed
    into place last, so that a failed or interrupted partner leaves nothing that looks made; a
    later run into the same OUT removes what an interrupted one left.
*/
#ifndef EVYRSTAMPBATCH_H
#define EVYRSTAMPBATCH_H

#include "evyrstamp.h"
#include "evyrstampreport.h"

#include <QString>
#include <QTextStream>
#include <QVector>

#include <functional>

class EVyrStampBatch
{
public:
    enum Status { Done = 0, SomeFailed = 1, Refused = 2 };

    struct Settings
    {
        QString bundle;
        QString outDir;
        EVyrStamp::Options options; ///< dryRun: check and show each partner's change only
        bool force = false; ///< replace a partner's copy made before
        bool skipExisting = false; ///< keep a copy made before that reads back right
        EVyrStampReport *report = nullptr; ///< gets each partner's result, where given
        QString signIdentity; ///< for the report's signing command
        int shardIndex = 1; ///< with shardCount N > 1: only partners of index K-1 modulo N
        int shardCount = 1;
        /// Signs a made copy (false, with the reason); may be empty.
        std::function<bool(const QString &copy, QString *problem)> sign;
    };

    /// Makes the partners' copies, writing one progress line per partner to out as it goes,
    /// and says in made how many there are. Refused, with the reason in error and nothing
    /// made, for a fault common to all.
    static Status run(const Settings &settings, const QVector<EVyrStamp::Partner> &partners,
                      QTextStream &out, QString *error, int *made = nullptr);

    /// The name prefix of the work folders, by which a later run recognises them.
    static QString workMark() { return QStringLiteral(".evyr-stamp-work-"); }
};

#endif // EVYRSTAMPBATCH_H
