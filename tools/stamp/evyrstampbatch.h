/*
    One stamped copy of a bundle per partner: OUT/<partner>/<bundle>. Every partner is checked
    against the source bundle before the first copy is made (names, values, what the stamp
    would refuse), and a fault that every partner would meet refuses the whole batch. Each copy
    is made in a work folder beside its final place, stamped, read back, signed, notarized and
    packaged there, and renamed into place only when every step asked for is done, its build
    record written last (EVyrBuildRecord): a failed or interrupted partner leaves nothing that
    looks made, and the copy made before as it was. A later run into the same OUT removes what
    an interrupted one left.
*/
#ifndef EVYRSTAMPBATCH_H
#define EVYRSTAMPBATCH_H

#include "evyrbuildrecord.h"
#include "evyrstamp.h"
#include "evyrstampexit.h"
#include "evyrstampnotary.h"
#include "evyrstampreport.h"
#include "evyrstampsign.h"

#include <QString>
#include <QTextStream>
#include <QVector>

#include <functional>

class EVyrStampBatch
{
public:
    using Status = EVyrStampExit::Status;

    struct Settings
    {
        QString bundle;
        QString outDir;
        EVyrStamp::Options options; ///< dryRun: check and show each partner's change only
        bool force = false; ///< replace a partner's copy made before
        bool skipExisting = false; ///< keep a copy made before that reads back right
        EVyrStampReport *report = nullptr; ///< gets each partner's result, where given
        int shardIndex = 1; ///< with shardCount N > 1: only partners of index K-1 modulo N
        int shardCount = 1;
        bool quiet = false; ///< no line for a partner made or kept, nor for the steps' commands
        /// What is done to each stamped copy before it is moved into place.
        EVyrStampSign::Shipping shipping;

        int jobs = 0; ///< partners made at once; 0: as many as the machine has processors
        /// submissions to the notary service in flight at once
        int notaryJobs = EVyrStampNotary::defaultInFlight;
        /// The run's partner list (set by run()).
        const QVector<EVyrStamp::Partner> *partners = nullptr;

        bool ships() const
        {
            return !shipping.identity.isEmpty() || !shipping.profile.isEmpty() || shipping.dmg;
        }
    };

    /// Makes the partners' copies, writing one progress line per partner to out as it goes,
    /// and says in made how many there are. Failure (the batch refused), with the reason in
    /// error and nothing made, for a fault common to all; SomeFailed when a partner failed.
    static Status run(const Settings &settings, const QVector<EVyrStamp::Partner> &partners,
                      QTextStream &out, QString *error, int *made = nullptr);

    /// The name prefix of the work folders, by which a later run recognises them.
    static QString workMark() { return QStringLiteral(".evyr-stamp-work-"); }

    /// Reads --shard K/N (empty: 1/1). False, with what to give, for anything else.
    static bool parseShard(const QString &text, int *index, int *count, QString *error);
    /// Whether the partner of index i (from 0) in the list is the shard K/N's.
    static bool inShard(int i, int index, int count)
    {
        return count <= 1 || i % count == index - 1;
    }

private:
    /// One partner's copy to make.
    struct Job
    {
        QString source; ///< the source bundle's real path
        EVyrBuildRecord::FileStates sourceFiles; ///< its files, as its digest read them
        QString finalBundle; ///< OUT/<partner>/<bundle>
        bool exists = false; ///< something is there already
        const EVyrStamp::Partner *partner = nullptr;
        EVyrStamp::Options copyOptions;
        EVyrBuildRecord want; ///< what its record must say for a copy made before to be kept
        QString outDir; ///< OUT, its real path
        QString bundleName; ///< the bundle's folder name
        EVyrStampSlots *work = nullptr; ///< the machine's slots, where partners share them
        EVyrStampSlots *submissions = nullptr; ///< the notary service's, likewise
        /// Called once the partner's bundle is with the notary service.
        std::function<void()> submitted;
    };
    struct Made
    {
        bool placed = false; ///< in its final place with its record
        bool cloned = false;
        QString problem;
        QVector<EVyrStamp::FilePlan> plans;
        EVyrBuildRecord record;
        int signStatus = -1; ///< codesign's exit status; -1: it did not run
        bool shipped = false; ///< it reached the signing, notarizing or packaging
        /// Its submission is with the notary service, unanswered: its work folder is kept.
        bool submitted = false;
    };
    static bool makeOne(const Settings &settings, const Job &job, QTextStream &out, Made *made);
    /// makeOne's steps: the copy made (or, resumed, the one an earlier run submitted, found)
    /// and stamped, its files as copied in copied;
    static bool stampCopy(const Settings &settings, const Job &job, const QString &copy,
                          bool resumed, QTextStream &out, Made *made,
                          EVyrBuildRecord::FileStates *copied);
    /// signed, notarized and packaged, holding turn (given back while the notary service has
    /// its submission);
    static bool shipCopy(const Settings &settings, const Job &job, const QString &copy,
                         EVyrStampSlots::Held *turn, QTextStream &out, Made *made,
                         EVyrBuildRecord::FileStates *copied);
    /// moved from the work folder into its final place where done, what was there put aside
    /// first and back on a failure; the work folder removed unless a submission waits in it.
    static bool placeCopy(const Job &job, const QString &finalDir, const QString &bundleName,
                          const QString &work, const QString &copy, bool done, Made *made);

    /// What became of one partner: its lines for the output and its report entry.
    struct Outcome
    {
        enum Kind { Kept, Placed, Failed, Skipped /* not made: the batch stopped */ };
        Kind kind = Failed;
        QString lines; ///< the steps' commands and the result line, as the output shows them
        QByteArray entry; ///< its report entry, serialized, where a report is asked for
        bool shipped = false; ///< it reached the signing, notarizing or packaging
        /// It led the batch and failed at a step every partner takes: the batch stops.
        bool stops = false;
        /// Its submission is with the notary service, unanswered (a rerun waits on it).
        bool pending = false;
        QString problem;
    };
    /// Makes, or keeps, the partner of index i (job.partner) of count. Safe to run for
    /// distinct partners on several threads at once.
    static Outcome makePartner(const Settings &settings, Job job, int i, int count);
    /// makePartner's outcome for a copy made before from this source, with this data and
    /// these steps: kept.
    static Outcome keptOutcome(const Settings &settings, const Job &job, int i, int count);
    /// The report entry of a partner made (or not) as result says.
    static QByteArray reportEntry(const Settings &settings, const Job &job, const Made &result,
                                  const QString &remade);
    /// Makes the partners of indices on --jobs threads (and --notary-jobs more that wait on
    /// the notary service), calling finish on this thread for each as it is done.
    static void makeInParallel(const Settings &settings, const Job &job,
                               const QVector<int> &indices, int count,
                               const std::function<void(int, const Outcome &)> &finish);
    static QString prefix(int i, int count, const EVyrStamp::Partner &partner);
    /// run's steps: each partner of this shard that checking refused (problems) said as
    /// failed, or with --dry-run what it would change; the count of those failed;
    static int sayChecked(const Settings &settings, const Settings &checking,
                          const QVector<EVyrStamp::Partner> &partners, const QString &resources,
                          QVector<QString> *problems, QTextStream &out);
    /// what every copy of the run is made from and with, from the source bundle (its real
    /// path) into outDir.
    static bool makeJob(const Settings &settings, const QString &bundle, const QString &outDir,
                        Job *job, QString *error);
};

#endif // EVYRSTAMPBATCH_H
