// evyr-stamp: writes a partner's agent data into a bundle (put), takes it out (rm), or makes
// one stamped copy of a bundle per partner (batch), each read back through the module.
#include "evyrbuildrecord.h"
#include "evyrbundle.h"
#include "evyrbundlecopy.h"
#include "evyrhostconfig.h"
#include "evyrstamp.h"
#include "evyrstampbatch.h"
#include "evyrstampgate.h"
#include "evyrstampoptions.h"
#include "evyrstampreport.h"
#include "evyrstampsign.h"
#include "evyrstampverify.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>

namespace {

enum ExitStatus { Done = 0, SomeFailed = 1, Failure = 2 };

// With --format json, standard output holds the one document and everything else goes to
// standard error.
EVyrStampReport *jsonReport = nullptr;

QTextStream &out()
{
    static QTextStream standardOutput(stdout);
    static QTextStream standardError(stderr);
    return jsonReport ? standardError : standardOutput;
}

// The progress lines, which --quiet drops.
bool quiet = false;
QTextStream &progress()
{
    static QString dropped;
    static QTextStream nowhere(&dropped, QIODevice::WriteOnly);
    dropped.clear();
    return quiet ? nowhere : out();
}

void report(const QString &bundle, const QString &status, const QString &message,
            const QVector<EVyrStamp::FilePlan> &plans = {}, const QString &signCommand = {},
            int signStatus = 0)
{
    if (jsonReport)
        jsonReport->add(
            {QString(), bundle, status, message, plans, signCommand, signStatus, {}, {}});
}

int fail(const QString &message)
{
    QTextStream(stderr) << "evyr-stamp: " << message << '\n';
    if (jsonReport)
        jsonReport->setError(Failure, message);
    return Failure;
}

// Without --sign: the commands to run, with the options the tool would use.
void askToSign(const QString &what, const QString &bundle, bool several)
{
    out() << "sign: " << what << " changed, so " << (several ? "each" : "it")
          << " must be signed again before it ships:\n";
    for (const QString &line : EVyrStampSign::commandLines(bundle, QStringLiteral("IDENTITY")))
        out() << "  " << line << '\n';
}

// After the stamp: --sign, --notarize and --dmg, in that order.
EVyrStampSign::Shipping shipping;

// Plans, shows or writes one bundle. Returns an exit status.
int stampBundle(const QString &bundle, const EVyrStamp::Agent *agent, const QStringList &removeKeys,
                EVyrStamp::Options options, const QString &identity)
{
    // The real folder: every write stays inside it.
    const QString real = QFileInfo(bundle).canonicalFilePath();
    QString resources;
    QString error;
    if (!EVyrBundle::locate(real.isEmpty() ? bundle : real, EVyrBundle::AnyFolder, &resources,
                            &error)) {
        report(QString(), QStringLiteral("failed"), error);
        return fail(error);
    }
    options.bundle = real;
    QVector<EVyrStamp::FilePlan> plans;
    QStringList notes;
    const bool planned = agent
        ? EVyrStamp::planPut(resources, *agent, options, &plans, &notes, &error)
        : EVyrStamp::planRemove(resources, removeKeys, options, &plans, &error);
    if (!planned) {
        report(bundle, QStringLiteral("failed"), error);
        return fail(error);
    }
    for (const QString &note : std::as_const(notes)) {
        if (note.startsWith(QLatin1String("warning: ")))
            QTextStream(stderr) << "evyr-stamp: " << note << '\n';
        else
            out() << note << '\n';
    }
    for (const EVyrStamp::FilePlan &plan : std::as_const(plans)) {
        for (const QString &note : plan.notes)
            out() << plan.path << ": " << note << '\n';
    }
    if (options.dryRun) {
        out() << EVyrStamp::diff(plans);
        return Done;
    }
    if (std::none_of(plans.cbegin(), plans.cend(), EVyrStamp::changes)) {
        out() << "nothing to change in " << bundle << '\n';
        report(bundle, QStringLiteral("unchanged"), QStringLiteral("nothing to change"), plans);
        return Done;
    }
    if (!EVyrStamp::apply(resources, plans, options, &error)) {
        report(bundle, QStringLiteral("failed"), error);
        return fail(error);
    }
    for (const EVyrStamp::FilePlan &plan : std::as_const(plans)) {
        if (EVyrStamp::changes(plan))
            progress() << (plan.deletes      ? "removed "
                               : plan.exists ? "stamped "
                                             : "created ")
                       << plan.path << '\n';
    }
    if (identity.isEmpty()) {
        askToSign(QStringLiteral("the bundle's files"), bundle, false);
        report(bundle, QStringLiteral("ok"),
               QStringLiteral("stamped; sign it again before it ships"), plans);
        return Done;
    }
    const QString signCommand =
        EVyrStampSign::commandLines(bundle, identity).join(QLatin1String(" && "));
    int signStatus = -1;
    if (!EVyrStampSign::sign(bundle, identity, progress(), &error, &signStatus)) {
        error += QLatin1String("; the files are stamped, but the bundle is not signed");
        QTextStream(stderr) << "evyr-stamp: " << error << '\n';
        report(bundle, QStringLiteral("failed"), error, plans, signCommand, signStatus);
        return SomeFailed;
    }
    report(bundle, QStringLiteral("ok"), QStringLiteral("stamped and signed"), plans, signCommand);
    return Done;
}

int batch(const QString &bundle, const QString &partnersPath, const QString &outDir,
          const EVyrStamp::Options &options, bool force, bool skipExisting, const QString &shard,
          int jobs, int notaryJobs)
{
    EVyrStampBatch::Settings settings;
    QString error;
    if (!EVyrStampBatch::parseShard(shard, &settings.shardIndex, &settings.shardCount, &error))
        return fail(error);
    QJsonObject document;
    if (!EVyrHostConfig::readObject(partnersPath, &document, &error))
        return fail(error);
    QVector<EVyrStamp::Partner> partners;
    if (!EVyrStamp::parsePartners(document, &partners, &error))
        return fail(partnersPath + QLatin1String(": ") + error);
    settings.bundle = bundle;
    settings.outDir = outDir;
    settings.options = options;
    settings.force = force;
    settings.skipExisting = skipExisting;
    settings.report = jsonReport;
    settings.shipping = shipping;
    settings.quiet = quiet;
    settings.jobs = jobs;
    settings.notaryJobs = notaryJobs;
    int made = 0;
    const EVyrStampBatch::Status status =
        EVyrStampBatch::run(settings, partners, out(), &error, &made);
    if (status == EVyrStampBatch::Refused)
        return fail(error);
    if (!options.dryRun && shipping.identity.isEmpty() && made > 0)
        askToSign(QStringLiteral("the copies' files"),
                  outDir + QLatin1String("/PARTNER/")
                      + QFileInfo(QDir::cleanPath(bundle)).fileName(),
                  true);
    return status == EVyrStampBatch::SomeFailed ? SomeFailed : Done;
}

// Reads finished builds back: one bundle against an agent file, or every partner's build in
// a batch's output folder (those of one shard). Exit status 1 when one differs.
int verify(const QString &path, const QString &agentPath, const QString &partnersPath,
           const EVyrStamp::Options &options, EVyrStampVerify::Gate gate, const QString &source,
           const QString &shard)
{
    QString error;
    int shardIndex = 1;
    int shardCount = 1;
    if (!EVyrStampBatch::parseShard(shard, &shardIndex, &shardCount, &error))
        return fail(error);
    QJsonObject document;
    QVector<EVyrStamp::Partner> partners;
    if (!agentPath.isEmpty()) {
        EVyrStamp::Partner one;
        if (!EVyrHostConfig::readObject(agentPath, &document, &error))
            return fail(error);
        if (!EVyrStamp::parseAgent(document, &one.agent, &error))
            return fail(agentPath + QLatin1String(": ") + error);
        partners << one;
    } else {
        if (!EVyrHostConfig::readObject(partnersPath, &document, &error))
            return fail(error);
        if (!EVyrStamp::parsePartners(document, &partners, &error))
            return fail(partnersPath + QLatin1String(": ") + error);
        gate.requireRecord = true;
    }
    if (!source.isEmpty()) {
        QString resources;
        if (!EVyrBundle::locate(source, EVyrBundle::BundleOnly, &resources, &error))
            return fail(error);
        gate.sourceDigest =
            EVyrBuildRecord::treeDigest(QFileInfo(source).canonicalFilePath(), &error);
        if (gate.sourceDigest.isEmpty())
            return fail(error);
    }
    EVyrStampGate::Settings settings;
    settings.path = path;
    settings.single = !agentPath.isEmpty();
    settings.options = options;
    settings.gate = gate;
    settings.shardIndex = shardIndex;
    settings.shardCount = shardCount;
    settings.report = jsonReport;
    return EVyrStampGate::run(settings, partners, out()) ? SomeFailed : Done;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("evyr-stamp"));
    QCoreApplication::setApplicationVersion(QStringLiteral(EVYR_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a partner's agent entries into a bundle's InfoPlist.strings files, byte for byte\n"
        "where nothing changes, and reads the bundle back through the module.\n\n"
        "  put BUNDLE --agent AGENT.json     stamp one bundle\n"
        "  rm BUNDLE [--keys KEY ...]        take the agent entries out (every reserved key)\n"
        "  batch BUNDLE --partners FILE --out DIR\n"
        "                                    one stamped copy per partner: DIR/<name>/<bundle>\n"
        "  verify BUNDLE --agent AGENT.json  read a finished build back\n"
        "  verify DIR --partners FILE        read every partner's build in DIR back"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions(EVyrStampOptions::all());
    parser.addPositionalArgument(QStringLiteral("COMMAND"),
                                 QStringLiteral("put, rm, batch or verify."));
    parser.addPositionalArgument(QStringLiteral("BUNDLE"), QStringLiteral("An .app bundle."));

    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion(); // "evyr-stamp VERSION", exit status 0
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        // Sections in the form help2man makes the manual page's sections of.
        out() << parser.helpText()
              << "\nExit status:\n"
                 "  0   done\n"
                 "  1   some partners of a batch failed, a bundle stamped but not signed, or a\n"
                 "      build that verify finds different\n"
                 "  2   bad usage, a file that cannot be written safely, a bundle that did not\n"
                 "      read back as asked (its files are then as they were), or a batch\n"
                 "      refused as a whole (a fault every partner meets, or a signing,\n"
                 "      notarization or disk image that failed on the first partner)\n\n"
                 "Examples:\n"
                 "  evyr-stamp put MyApp.app --agent partner.json --dry-run\n"
                 "      Show the change to each agent file as a diff; write nothing.\n"
                 "  evyr-stamp put MyApp.app --agent partner.json --fix\n"
                 "      Stamp one partner's data, and rewrite the lines that would shadow it.\n"
                 "  evyr-stamp rm MyApp.app\n"
                 "      Take every agent entry out again.\n"
                 "  evyr-stamp batch MyApp.app --partners partners.json --out out --sign -\n"
                 "      One signed copy per partner, out/<name>/MyApp.app, ad hoc here.\n"
                 "  evyr-stamp verify out --partners partners.json --source MyApp.app\n"
                 "      The gate before shipping: every build read back against its partner.\n";
        return Done;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return fail(QStringLiteral(
            "give a command (put, rm, batch or verify) and one BUNDLE (see --help)"));
    const QString command = positional.at(0);
    const QString bundle = positional.at(1);
    // Each command's own options; one of another command's is a mistake, never ignored.
    const QString misplaced = EVyrStampOptions::misplaced(command, parser.optionNames());
    if (!misplaced.isEmpty())
        return fail(QLatin1String("--") + misplaced + QLatin1String(" is not an option of ")
                    + command + QLatin1String(" (see --help)"));
    const QString format = parser.value(QStringLiteral("format"));
    if (format != QLatin1String("text") && format != QLatin1String("json"))
        return fail(QLatin1String("--format ") + format + QLatin1String(": give text or json"));
    EVyrStampReport documentReport(command, stdout);
    if (format == QLatin1String("json"))
        jsonReport = &documentReport;
    quiet = parser.isSet(QStringLiteral("quiet"));
    // Everything from here on ends in the one document, with --format json.
    const auto run = [&]() -> int {
        EVyrStamp::Options options;
        options.languages = parser.values(QStringLiteral("lang"));
        options.fix = parser.isSet(QStringLiteral("fix"));
        options.dryRun = parser.isSet(QStringLiteral("dry-run"));
        options.merge = parser.isSet(QStringLiteral("merge"));
        options.followLinks = parser.isSet(QStringLiteral("follow-links"));
        QString error;
        if (parser.isSet(QStringLiteral("config"))) {
            // Read and checked as evyr-inspect reads it; a value of the wrong kind is said, as the
            // data center then reads something else than meant.
            QVector<EVyrAgentLint::Finding> kinds;
            if (!EVyrHostConfig::load(parser.value(QStringLiteral("config")),
                                      &options.configuration, &kinds, &error))
                return fail(error);
            for (const EVyrAgentLint::Finding &kind : std::as_const(kinds))
                QTextStream(stderr)
                    << "evyr-stamp: warning: " << parser.value(QStringLiteral("config")) << ": "
                    << kind.message << '\n';
            options.hasConfiguration = true;
        }
        const QString identity = parser.value(QStringLiteral("sign"));
        shipping = {identity, parser.value(QStringLiteral("notarize")),
                    parser.value(QStringLiteral("keychain")), parser.isSet(QStringLiteral("dmg"))};
        if (!EVyrStampSign::refusal(shipping).isEmpty())
            return fail(EVyrStampSign::refusal(shipping));
        const QStringList absent =
            EVyrStampSign::missing(!shipping.profile.isEmpty(), shipping.dmg);
        if (!absent.isEmpty() && !options.dryRun)
            return fail(absent.join(QLatin1String(", "))
                        + QLatin1String(" cannot run here (macOS's tools, found on PATH): stamp "
                                        "without --notarize and --dmg, and run those steps on a "
                                        "Mac"));
        if (!identity.isEmpty() && !options.dryRun && !EVyrStampSign::available())
            // Refused before anything is written: a stamped bundle that is not signed again
            // does not launch.
            return fail(
                QLatin1String("--sign: codesign cannot run here (it comes with macOS's "
                              "developer tools); stamp without --sign and sign on a Mac: ")
                + EVyrStampSign::commandLines(bundle, identity).join(QLatin1String(" && ")));

        int status = Failure;
        if (command == QLatin1String("put")) {
            if (!parser.isSet(QStringLiteral("agent")))
                return fail(QStringLiteral("put needs --agent AGENT.json"));
            QJsonObject object;
            EVyrStamp::Agent agent;
            if (!EVyrHostConfig::readObject(parser.value(QStringLiteral("agent")), &object, &error))
                return fail(error);
            if (!EVyrStamp::parseAgent(object, &agent, &error))
                return fail(parser.value(QStringLiteral("agent")) + QLatin1String(": ") + error);
            status = stampBundle(bundle, &agent, {}, options, identity);
        } else if (command == QLatin1String("rm")) {
            status = stampBundle(bundle, nullptr, parser.values(QStringLiteral("keys")), options,
                                 identity);
        } else if (command == QLatin1String("verify")) {
            if (parser.isSet(QStringLiteral("agent")) == parser.isSet(QStringLiteral("partners")))
                return fail(QStringLiteral("verify needs --agent AGENT.json (one bundle) or "
                                           "--partners FILE (a batch's output folder)"));
            EVyrStampVerify::Gate gate;
            gate.requireSigned = parser.isSet(QStringLiteral("require-signed"));
            status = verify(bundle, parser.value(QStringLiteral("agent")),
                            parser.value(QStringLiteral("partners")), options, gate,
                            parser.value(QStringLiteral("source")),
                            parser.value(QStringLiteral("shard")));
        } else if (command == QLatin1String("batch")) {
            if (!parser.isSet(QStringLiteral("partners")) || !parser.isSet(QStringLiteral("out")))
                return fail(QStringLiteral("batch needs --partners FILE and --out DIR"));
            bool jobsOk = true;
            const int jobs = parser.isSet(QStringLiteral("jobs"))
                ? parser.value(QStringLiteral("jobs")).toInt(&jobsOk)
                : 0;
            if (!jobsOk || (parser.isSet(QStringLiteral("jobs")) && jobs < 1))
                return fail(QLatin1String("--jobs ") + parser.value(QStringLiteral("jobs"))
                            + QLatin1String(": give a number of 1 or more"));
            bool notaryJobsOk = true;
            const int notaryJobs = parser.isSet(QStringLiteral("notary-jobs"))
                ? parser.value(QStringLiteral("notary-jobs")).toInt(&notaryJobsOk)
                : 16;
            if (!notaryJobsOk || notaryJobs < 1)
                return fail(QLatin1String("--notary-jobs ")
                            + parser.value(QStringLiteral("notary-jobs"))
                            + QLatin1String(": give a number of 1 or more"));
            if (parser.isSet(QStringLiteral("notary-jobs")) && shipping.profile.isEmpty())
                return fail(QStringLiteral("--notary-jobs is the notarization's: give it with "
                                           "--notarize"));
            status = batch(bundle, parser.value(QStringLiteral("partners")),
                           parser.value(QStringLiteral("out")), options,
                           parser.isSet(QStringLiteral("force")),
                           parser.isSet(QStringLiteral("skip-existing")),
                           parser.value(QStringLiteral("shard")), jobs, notaryJobs);
        } else {
            return fail(QLatin1String("unknown command '") + command
                        + QLatin1String("': give put, rm, batch or verify"));
        }
        return status;
    };
    const int status = run();
    out().flush();
    if (jsonReport)
        jsonReport->finish(status);
    if (std::ferror(stdout))
        return fail(QStringLiteral("cannot write to standard output"));
    return status;
}
