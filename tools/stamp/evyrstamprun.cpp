/*
 * Carries out one command: stamping or clearing a single bundle, making a batch of partner copies,
 * or checking finished ones. stamp() plans every file before applyAndSign() writes, so a planning
 * error ends the run before apply() is called. batch() and verify() check their arguments and
 * lists here, then leave the work to EVyrStampBatch and EVyrStampGate. Each command returns an
 * exit status, and a refusal goes through fail(), which also sets the report's error. The report,
 * shipping and quiet settings are members shared by the commands, so they must be set before one
 * is called.
 */
#include "evyrstamprun.h"

#include "evyrbuildrecord.h"
#include "evyrbundle.h"
#include "evyrhostconfig.h"
#include "evyrstampbatch.h"
#include "evyrstampgate.h"
#include "evyrstampverify.h"
#include "evyrterminaltext.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>

namespace {

// The partners' list of a --partners file; false, with the reason, when it cannot be read.
bool readPartners(const QString &path, QVector<EVyrStamp::Partner> *partners, QString *error)
{
    QJsonObject document;
    if (!EVyrHostConfig::readObject(path, &document, error))
        return false;
    // Only a parse error gets the path put before it here; what readObject() reports is passed on
    // as it stands.
    if (EVyrStamp::parsePartners(document, partners, error))
        return true;
    *error = path + QLatin1String(": ") + *error;
    return false;
}

} // namespace

EVyrStampRun::EVyrStampRun()
    : m_standardOutput(stdout)
    , m_standardError(stderr)
    , m_nowhere(&m_dropped, QIODevice::WriteOnly)
{ }

QTextStream &EVyrStampRun::out()
{
    // With a report set, the lines for people move to standard error, so that standard output
    // carries none of them.
    return m_report ? m_standardError : m_standardOutput;
}

QTextStream &EVyrStampRun::progress()
{
    m_dropped.clear();
    // Quiet drops progress alone: notes, the reminder to sign and errors do not pass through here.
    // sign() is handed this stream too, so what it writes there is dropped as well.
    return m_quiet ? m_nowhere : out();
}

void EVyrStampRun::addReport(const QString &bundle, const QString &status, const QString &message,
                             const QVector<EVyrStamp::FilePlan> &plans, const QString &signCommand,
                             int signStatus)
{
    // Does nothing without a report, so callers need not ask first. The name stays empty, as a
    // single bundle is stamped for no named partner.
    if (m_report)
        m_report->add({QString(), bundle, status, message, plans, signCommand, signStatus, {}, {}});
}

int EVyrStampRun::fail(const QString &message)
{
    // The terminal gets the message escaped, the report gets it as it is, since JSON does its own
    // escaping. setError() only stores it; finish() writes it.
    m_standardError << "evyr-stamp: " << EVyrTerminalText::escaped(message) << '\n';
    m_standardError.flush();
    if (m_report)
        m_report->setError(EVyrStampExit::Failure, message);
    return EVyrStampExit::Failure;
}

void EVyrStampRun::askToSign(const QString &what, const QString &bundle, bool several)
{
    out() << "sign: " << what << " changed, so " << (several ? "each" : "it")
          << " must be signed again before it ships:\n";
    for (const QString &line : EVyrStampSign::commandLines(bundle, QStringLiteral("IDENTITY")))
        out() << "  " << line << '\n';
}

// A non-null agent means put; a null one means remove, with removeKeys naming the keys. options is
// a copy, so setting its bundle below does not reach the caller.
int EVyrStampRun::stamp(const QString &bundle, const EVyrStamp::Agent *agent,
                        const QStringList &removeKeys, EVyrStamp::Options options)
{
    // The real folder: every write stays inside it.
    const QString real = QFileInfo(bundle).canonicalFilePath();
    QString resources;
    QString error;
    // canonicalFilePath() is empty for a path that does not exist; locate() then gets the path as
    // it was given.
    if (!EVyrBundle::locate(real.isEmpty() ? bundle : real, EVyrBundle::AnyFolder, &resources,
                            &error)) {
        // The output is left empty, so the report looks for no agent data or seal where no bundle
        // was found.
        addReport(QString(), QStringLiteral("failed"), error);
        return fail(error);
    }
    options.bundle = real;
    QVector<EVyrStamp::FilePlan> plans;
    QStringList notes;
    // A dry run of put holds one file's plan at a time: each is made to be checked and
    // noted, then again to be shown (a fault in any file is said before any difference).
    const bool oneByOne = agent && options.dryRun;
    QStringList planNotes;
    const auto note = [&planNotes](EVyrStamp::FilePlan *plan) {
        for (const QString &note : std::as_const(plan->notes))
            planNotes << plan->path + QLatin1String(": ") + note;
    };
    const bool planned = agent
        ? EVyrStamp::planPut(resources, *agent, options, &plans, &notes, &error,
                             oneByOne ? note : std::function<void(EVyrStamp::FilePlan *)>())
        : EVyrStamp::planRemove(resources, removeKeys, options, &plans, &error);
    if (!planned) {
        addReport(bundle, QStringLiteral("failed"), error);
        return fail(error);
    }
    for (const QString &note : std::as_const(notes)) {
        if (note.startsWith(QLatin1String("warning: ")))
            QTextStream(stderr) << "evyr-stamp: " << EVyrTerminalText::escaped(note) << '\n';
        else
            out() << EVyrTerminalText::escaped(note) << '\n';
    }
    for (EVyrStamp::FilePlan &plan : plans)
        note(&plan);
    for (const QString &line : std::as_const(planNotes))
        out() << EVyrTerminalText::escaped(line) << '\n';
    if (oneByOne) {
        const auto show = [this](EVyrStamp::FilePlan *plan) {
            // The plan is moved into diff(), so it must not be used after this line.
            EVyrTerminalText::writeEscapedLines(out(), EVyrStamp::diff({std::move(*plan)}));
        };
        // The notes printed above came from the first pass; those of this second one are not
        // printed again.
        if (!EVyrStamp::planPut(resources, *agent, options, &plans, &notes, &error, show))
            return fail(error); // the file changed since it was checked
        return EVyrStampExit::Done;
    }
    // Reached by a dry run of remove alone, as a dry run of put has returned above.
    if (options.dryRun) {
        out() << EVyrTerminalText::escapedLines(EVyrStamp::diff(plans));
        return EVyrStampExit::Done;
    }
    // Comes before writing and signing, so that a bundle with nothing to change keeps the
    // signature it has. An empty list of plans ends here too.
    if (std::none_of(plans.cbegin(), plans.cend(), EVyrStamp::changes)) {
        out() << "nothing to change in " << EVyrTerminalText::escaped(bundle) << '\n';
        addReport(bundle, QStringLiteral("unchanged"), QStringLiteral("nothing to change"), plans);
        return EVyrStampExit::Done;
    }
    return applyAndSign(bundle, resources, plans, options, error);
}

int EVyrStampRun::applyAndSign(const QString &bundle, const QString &resources,
                               const QVector<EVyrStamp::FilePlan> &plans,
                               const EVyrStamp::Options &options, QString error)
{
    const QString identity = m_shipping.identity;
    if (!EVyrStamp::apply(resources, plans, options, &error)) {
        addReport(bundle, QStringLiteral("failed"), error);
        return fail(error);
    }
    for (const EVyrStamp::FilePlan &plan : std::as_const(plans)) {
        // The order of the cases matters: a deleted file is "removed" whatever its folder, and a
        // missing language code is asked about before whether the file existed.
        if (EVyrStamp::changes(plan))
            // (A file of a folder the module never reads gets no partner data, as its note
            // says: only an earlier partner's is taken out.)
            progress() << (plan.deletes              ? "removed "
                               : plan.code.isEmpty() ? "took the earlier agent data out of "
                               : plan.exists         ? "stamped "
                                                     : "created ")
                       << EVyrTerminalText::escaped(plan.path) << '\n';
    }
    if (identity.isEmpty()) {
        askToSign(QStringLiteral("the bundle's files"), bundle, false);
        addReport(bundle, QStringLiteral("ok"),
                  QStringLiteral("stamped; sign it again before it ships"), plans);
        return EVyrStampExit::Done;
    }
    const QString signCommand =
        EVyrStampSign::commandLines(bundle, identity).join(QLatin1String(" && "));
    // Starts as "did not run", so that unless sign() sets a status, a failure shows a null
    // exitStatus in the report.
    int signStatus = -1;
    if (!EVyrStampSign::sign(bundle, identity, progress(), &error, &signStatus,
                             m_shipping.keychain)) {
        // This does not go through fail(): the files are already written, so the report keeps them
        // in the bundle's entry and gets no error for the whole run.
        error += QLatin1String("; the files are stamped, but the bundle is not signed");
        QTextStream(stderr) << "evyr-stamp: " << EVyrTerminalText::escaped(error) << '\n';
        addReport(bundle, QStringLiteral("failed"), error, plans, signCommand, signStatus);
        return EVyrStampExit::SomeFailed;
    }
    addReport(bundle, QStringLiteral("ok"), QStringLiteral("stamped and signed"), plans,
              signCommand);
    return EVyrStampExit::Done;
}

int EVyrStampRun::batch(const QString &bundle, const QString &partnersPath, const QString &outDir,
                        const EVyrStamp::Options &options, const BatchOptions &batch)
{
    EVyrStampBatch::Settings settings;
    QString error;
    if (!EVyrStampBatch::parseShard(batch.shard, &settings.shardIndex, &settings.shardCount,
                                    &error))
        return fail(error);
    QVector<EVyrStamp::Partner> partners;
    if (!readPartners(partnersPath, &partners, &error))
        return fail(error);
    settings.bundle = bundle;
    settings.outDir = outDir;
    settings.options = options;
    settings.force = batch.force;
    settings.skipExisting = batch.skipExisting;
    settings.report = m_report;
    settings.shipping = m_shipping;
    settings.quiet = m_quiet;
    settings.jobs = batch.jobs;
    settings.notaryJobs = batch.notaryJobs;
    int made = 0;
    const EVyrStampBatch::Status status =
        EVyrStampBatch::run(settings, partners, out(), &error, &made);
    // Only this status means that the run as a whole was refused, with its reason in error. The
    // others are returned as they are, after the reminder to sign.
    if (status == EVyrStampExit::Failure)
        return fail(error);
    // The reminder needs copies that were really made and left unsigned. cleanPath() drops a
    // trailing slash, without which fileName() would be empty: for "in/App.app/" and the folder
    // "out" the path shown is "out/PARTNER/App.app".
    if (!options.dryRun && m_shipping.identity.isEmpty() && made > 0)
        askToSign(QStringLiteral("the copies' files"),
                  outDir + QLatin1String("/PARTNER/")
                      + QFileInfo(QDir::cleanPath(bundle)).fileName(),
                  true);
    return status;
}

int EVyrStampRun::verify(const QString &path, const QString &agentPath, const QString &partnersPath,
                         const EVyrStamp::Options &options, EVyrStampVerify::Gate gate,
                         const QString &source, const QString &shard)
{
    QString error;
    int shardIndex = 1;
    int shardCount = 1;
    if (!EVyrStampBatch::parseShard(shard, &shardIndex, &shardCount, &error))
        return fail(error);
    QVector<EVyrStamp::Partner> partners;
    // An agent file takes precedence: partnersPath is read only when agentPath is empty. The one
    // agent becomes a list of one partner without a name, so that the gate takes both forms alike.
    if (!agentPath.isEmpty()) {
        QJsonObject document;
        EVyrStamp::Partner one;
        if (!EVyrHostConfig::readObject(agentPath, &document, &error))
            return fail(error);
        if (!EVyrStamp::parseAgent(document, &one.agent, &error))
            return fail(agentPath + QLatin1String(": ") + error);
        partners << one;
    } else {
        if (!readPartners(partnersPath, &partners, &error))
            return fail(error);
        // gate is a copy, so this demand for a build record holds for this run alone, and only
        // when checking against a partners' list.
        gate.requireRecord = true;
    }
    if (!source.isEmpty()) {
        QString resources;
        if (!EVyrBundle::locate(source, EVyrBundle::BundleOnly, &resources, &error))
            return fail(error);
        // The digest is taken of the real folder, while gate.source keeps the path as given. An
        // empty digest means failure and ends the run here, before anything is compared with it.
        gate.sourceDigest =
            EVyrBuildRecord::treeDigest(QFileInfo(source).canonicalFilePath(), &error);
        if (gate.sourceDigest.isEmpty())
            return fail(error);
        gate.source = source;
    }
    EVyrStampGate::Settings settings;
    settings.path = path;
    settings.single = !agentPath.isEmpty();
    settings.options = options;
    settings.gate = gate;
    settings.shardIndex = shardIndex;
    settings.shardCount = shardCount;
    settings.report = m_report;
    // A true or nonzero answer from the gate becomes SomeFailed; Failure is kept for input that
    // could not be read or parsed above.
    return EVyrStampGate::run(settings, partners, out()) ? EVyrStampExit::SomeFailed
                                                         : EVyrStampExit::Done;
}
