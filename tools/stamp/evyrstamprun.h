/*
    One run of evyr-stamp once its options are read: put and rm on one bundle, batch, verify.
    Each command writes its lines to the run's output (standard output, or standard error
    with a JSON report, whose document then holds standard output alone), adds its results to
    the report where there is one, and answers with the run's exit status.
*/
#ifndef EVYRSTAMPRUN_H
#define EVYRSTAMPRUN_H

#include "evyrstamp.h"
#include "evyrstampexit.h"
#include "evyrstampnotary.h"
#include "evyrstampreport.h"
#include "evyrstampsign.h"
#include "evyrstampverify.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

class EVyrStampRun
{
public:
    EVyrStampRun();
    EVyrStampRun(const EVyrStampRun &) = delete;
    EVyrStampRun &operator=(const EVyrStampRun &) = delete;

    /// With --format json: the document that gets every result (and the error).
    void setReport(EVyrStampReport *report) { m_report = report; }
    /// --quiet: no progress lines.
    void setQuiet(bool quiet) { m_quiet = quiet; }
    /// --sign, --notarize, --keychain, --dmg.
    void setShipping(const EVyrStampSign::Shipping &shipping) { m_shipping = shipping; }

    /// The run's lines.
    QTextStream &out();
    /// Says message on standard error (and in the report) as the run's failure: Failure.
    int fail(const QString &message);

    /// put (agent given) or rm (removeKeys; every reserved key when empty) on one bundle:
    /// plans, shows (dry run) or writes, then signs where the shipping says so.
    int stamp(const QString &bundle, const EVyrStamp::Agent *agent, const QStringList &removeKeys,
              EVyrStamp::Options options);

    struct BatchOptions
    {
        bool force = false;
        bool skipExisting = false;
        QString shard; ///< K/N; empty: the whole list
        int jobs = 0; ///< 0: as many as the machine has processors
        int notaryJobs = EVyrStampNotary::defaultInFlight;
    };
    /// batch: one stamped copy of bundle per partner of the list at partnersPath, in outDir.
    int batch(const QString &bundle, const QString &partnersPath, const QString &outDir,
              const EVyrStamp::Options &options, const BatchOptions &batch);

    /// verify: one bundle against the agent file at agentPath, or every partner's build in a
    /// batch's output folder (those of one shard) against the list at partnersPath; with a
    /// source, made from it as it stands. SomeFailed when one differs.
    int verify(const QString &path, const QString &agentPath, const QString &partnersPath,
               const EVyrStamp::Options &options, EVyrStampVerify::Gate gate, const QString &source,
               const QString &shard);

private:
    QTextStream &progress();
    void addReport(const QString &bundle, const QString &status, const QString &message,
                   const QVector<EVyrStamp::FilePlan> &plans = {}, const QString &signCommand = {},
                   int signStatus = 0);
    /// Without --sign: the commands to run, with the options the tool would use.
    void askToSign(const QString &what, const QString &bundle, bool several);
    // stamp's last steps: plans applied to the bundle's resources, the bundle signed where an
    // identity is given (error: what stamp's error holds); the exit status.
    int applyAndSign(const QString &bundle, const QString &resources,
                     const QVector<EVyrStamp::FilePlan> &plans, const EVyrStamp::Options &options,
                     QString error);

    EVyrStampReport *m_report = nullptr;
    bool m_quiet = false;
    EVyrStampSign::Shipping m_shipping;
    QTextStream m_standardOutput;
    QTextStream m_standardError;
    QString m_dropped;
    QTextStream m_nowhere;
};

#endif // EVYRSTAMPRUN_H
