/*
 * Turns a parsed command line into one call on the caller's EVyrStampRun and returns that call's
 * exit status. The shared options are read first, then the shipping steps are stored in the run
 * and checked, and only then is a command chosen. The two shared readers return false with the
 * reason in a string, which goes to run.fail; the command helpers call run.fail themselves when an
 * option they need is absent or malformed.
 */
#include "evyrstampcommand.h"

#include "evyrcommandline.h"
#include "evyrhostconfig.h"
#include "evyrstamp.h"
#include "evyrstampoptions.h"
#include "evyrstamprun.h"
#include "evyrterminaltext.h"

#include <QJsonObject>
#include <QTextStream>

namespace {

using namespace EVyrStampOptions;

// The options every command reads; false, with the reason in error, for a --config that
// cannot be read.
bool readOptions(const EVyrCommandLine &line, EVyrStamp::Options *options, QString *error)
{
    options->languages = line.values(Lang);
    options->fix = line.isSet(Fix);
    options->dryRun = line.isSet(DryRun);
    options->merge = line.isSet(Merge);
    options->followLinks = line.isSet(FollowLinks);
    if (!line.isSet(Config))
        return true;
    // Read and checked as evyr-inspect reads it; a value of the wrong kind is said, as the
    // data center then reads something else than meant.
    QVector<EVyrAgentLint::Finding> kinds;
    // A failed load stops the command, while findings in kinds are only warned about below and the
    // configuration still counts as given.
    if (!EVyrHostConfig::load(line.value(Config), &options->configuration, &kinds, error))
        return false;
    for (const EVyrAgentLint::Finding &kind : std::as_const(kinds))
        QTextStream(stderr) << "evyr-stamp: warning: "
                            << EVyrTerminalText::escaped(line.value(Config) + QLatin1String(": ")
                                                         + kind.message)
                            << '\n';
    options->hasConfiguration = true;
    return true;
}

// The shipping steps asked for, given to run; false, with the reason in error, when they
// cannot run here.
bool readShipping(const EVyrCommandLine &line, const QString &bundle, bool dryRun,
                  EVyrStampRun &run, QString *error)
{
    const QString identity = line.value(Sign);
    const EVyrStampSign::Shipping shipping {identity, line.value(Notarize), line.value(Keychain),
                                            line.isSet(Dmg)};
    // Stored before the checks below, so the run holds these steps even when this function returns
    // false; the caller must then stop, as it does by calling fail.
    run.setShipping(shipping);
    *error = EVyrStampSign::refusal(shipping);
    // An empty refusal means the combination is accepted. This test applies to a dry run too,
    // unlike the two tool checks after it.
    if (!error->isEmpty())
        return false;
    const QStringList absent = EVyrStampSign::missing(!shipping.profile.isEmpty(), shipping.dmg);
    if (!absent.isEmpty() && !dryRun) {
        *error = absent.join(QLatin1String(", "))
            + QLatin1String(" cannot run here (macOS's tools, found on PATH): stamp without "
                            "--notarize and --dmg, and run those steps on a Mac");
        return false;
    }
    // The message holds the signing commands for this very bundle, joined with && so that they run
    // as one line on a Mac.
    if (!identity.isEmpty() && !dryRun && !EVyrStampSign::available()) {
        // Refused before anything is written: a stamped bundle that is not signed again does
        // not launch.
        *error = QLatin1String("--sign: codesign cannot run here (it comes with macOS's "
                               "developer tools); stamp without --sign and sign on a Mac: ")
            + EVyrStampSign::commandLines(bundle, identity).join(QLatin1String(" && "));
        return false;
    }
    return true;
}

int put(const EVyrCommandLine &line, EVyrStampRun &run, const QString &bundle,
        const EVyrStamp::Options &options)
{
    if (!line.isSet(Agent))
        return run.fail(QStringLiteral("put needs --agent AGENT.json"));
    QJsonObject object;
    EVyrStamp::Agent agent;
    QString error;
    if (!EVyrHostConfig::readObject(line.value(Agent), &object, &error))
        return run.fail(error);
    if (!EVyrStamp::parseAgent(object, &agent, &error))
        return run.fail(line.value(Agent) + QLatin1String(": ") + error);
    // The agent lives in this function, so the pointer handed over is good only until stamp
    // returns. The empty list stands where rm passes its keys.
    return run.stamp(bundle, &agent, {}, options);
}

int verify(const EVyrCommandLine &line, EVyrStampRun &run, const QString &bundle,
           const EVyrStamp::Options &options, bool allowAdHoc)
{
    // Equal flags mean both options or neither, so one comparison refuses both cases and exactly
    // one of the files is given from here on.
    if (line.isSet(Agent) == line.isSet(Partners))
        return run.fail(QStringLiteral("verify needs --agent AGENT.json (one bundle) or "
                                       "--partners FILE (a batch's output folder)"));
    EVyrStampVerify::Gate gate;
    gate.requireSigned = line.isSet(RequireSigned);
    gate.allowAdHoc = allowAdHoc;
    gate.requireNotarized = line.isSet(RequireNotarized);
    gate.requireDmg = line.isSet(RequireDmg);
    return run.verify(bundle, line.value(Agent), line.value(Partners), options, gate,
                      line.value(Source), line.value(Shard));
}

// A count option's value, 1 or more where given, its default (0 for none) where not; false
// when the value given is none.
bool readCount(const EVyrCommandLine &line, int option, int *count)
{
    // The value is converted even when the option was not given, which is how the default lands in
    // count; ok is then ignored. A given 0 converts but fails the range test, and a given abc
    // leaves ok false and count at 0.
    bool ok = true;
    *count = line.value(option).toInt(&ok);
    return !line.isSet(option) || (ok && *count >= 1);
}

int batch(const EVyrCommandLine &line, EVyrStampRun &run, const QString &bundle,
          const EVyrStamp::Options &options)
{
    if (!line.isSet(Partners) || !line.isSet(Out))
        return run.fail(QStringLiteral("batch needs --partners FILE and --out DIR"));
    EVyrStampRun::BatchOptions batch;
    batch.force = line.isSet(Force);
    batch.skipExisting = line.isSet(SkipExisting);
    batch.shard = line.value(Shard);
    for (const auto &count :
         {qMakePair(Jobs, &batch.jobs), qMakePair(NotaryJobs, &batch.notaryJobs)}) {
        if (!readCount(line, count.first, count.second))
            return run.fail(line.optionName(count.first) + QLatin1Char(' ')
                            + line.value(count.first)
                            + QLatin1String(": give a number of 1 or more"));
    }
    // Tested on the value, not on whether the option is set, so --notarize with an empty value
    // does not satisfy --notary-jobs.
    if (line.isSet(NotaryJobs) && line.value(Notarize).isEmpty())
        return run.fail(QStringLiteral("--notary-jobs is the notarization's: give it with "
                                       "--notarize"));
    return run.batch(bundle, line.value(Partners), line.value(Out), options, batch);
}

} // namespace

int EVyrStampCommand::run(const EVyrCommandLine &line, EVyrStampRun &run, bool allowAdHoc)
{
    const QString command = line.positionalArguments().value(0);
    const QString bundle = line.positionalArguments().value(1);
    EVyrStamp::Options options;
    QString error;
    // The order matters: readShipping needs the dryRun that readOptions fills in, and the short
    // circuit keeps the first reason from being overwritten. Both run for rm and verify too, so a
    // refused shipping option stops those commands as well.
    if (!readOptions(line, &options, &error)
        || !readShipping(line, bundle, options.dryRun, run, &error))
        return run.fail(error);
    switch (line.command(command)) {
    case Put:
        return put(line, run, bundle, options);
    case Rm:
        return run.stamp(bundle, nullptr, line.values(Keys), options);
    case Batch:
        return batch(line, run, bundle, options);
    case Verify:
        return verify(line, run, bundle, options, allowAdHoc);
    }
    return run.fail(QLatin1String("unknown command '") + command + QLatin1String("': give ")
                    + line.commandList());
}
