// evyr-stamp: writes a partner's agent data into a bundle (put), takes it out (rm), or makes
// one stamped copy of a bundle per partner (batch), each read back through the module.
#include "evyrhostconfig.h"
#include "evyrstamp.h"
#include "evyrstampoptions.h"
#include "evyrstamprun.h"
#include "evyrterminaltext.h"
#include "evyrversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("evyr-stamp"));
    QCoreApplication::setApplicationVersion(QStringLiteral(EVYR_VERSION));

    EVyrStampRun run;
    const auto fail = [&run](const QString &message) { return run.fail(message); };
    using namespace EVyrStampExit;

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
    parser.addPositionalArgument(
        QStringLiteral("BUNDLE"),
        QStringLiteral("put, rm: an .app bundle, its Contents folder or its Resources folder; "
                       "batch: the .app bundle; verify: one build in any of the three forms "
                       "(--agent), or a batch's output folder DIR (--partners)."));

    bool allowAdHoc = false;
    const QStringList arguments =
        EVyrStampOptions::withAdHocAllowed(QCoreApplication::arguments(), &allowAdHoc);
    const bool parsed = parser.parse(arguments);
    // The document is asked for before anything can fail: under --format json a usage error
    // is a JSON document too. ("table", evyr-inspect's word, is the same as text.)
    QString format =
        parsed ? parser.value(QStringLiteral("format")) : EVyrStampOptions::formatOf(arguments);
    if (format == QLatin1String("table"))
        format = QStringLiteral("text");
    EVyrStampReport documentReport(parsed ? parser.positionalArguments().value(0) : QString(),
                                   stdout);
    if (format == QLatin1String("json"))
        run.setReport(&documentReport);
    const auto refuse = [&](const QString &message) {
        const int status = fail(message);
        if (format == QLatin1String("json"))
            documentReport.finish(status);
        return status;
    };
    if (!parsed)
        return refuse(parser.errorText());
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion(); // "evyr-stamp VERSION", exit status 0
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        // Sections in the form help2man makes the manual page's sections of.
        run.out()
            << parser.helpText()
            << "\nThe mark before each option's text names the commands that take it; another\n"
               "command refuses it (exit status 2). Options marked macOS run macOS's own tools\n"
               "(codesign, xcrun notarytool and stapler, hdiutil), found on PATH; where they\n"
               "are not, the option is refused before anything is written. --sign and the\n"
               "commands a run without it prints name BUNDLE as given: give the .app itself.\n"
               "\nExit status:\n"
               "  0   done\n"
               "  1   some partners of a batch failed, a bundle stamped but not signed, or a\n"
               "      build that verify finds different\n"
               "  2   bad usage, a file that cannot be written safely, a bundle that did not\n"
               "      read back as asked (its files are then as they were), or a batch\n"
               "      refused as a whole (a fault every partner meets, or a signing,\n"
               "      notarization or disk image that failed on the first partner)\n\n"
               "Files:\n"
               "  DIR/<partner>/<bundle>.app.evyr-build.json\n"
               "      A batch's build record, beside each copy and outside its seal: the\n"
               "      source's, the partner data's and the copy's digests, the options, each\n"
               "      step's result; verify and --skip-existing read it.\n"
               "  DIR/<partner>/.evyr-stamp-work-XXXXXX\n"
               "      A copy being made, moved into place only when every step has passed; a\n"
               "      later batch into DIR removes those a stopped run left.\n"
               "  <folder>.lproj/.InfoPlist.strings.evyr-stamp-XXXXXX\n"
               "      A new agent file being written; put and rm rename it into place whole,\n"
               "      and a rerun removes one an interrupted run left.\n"
               "  <bundle>.app/Contents/_CodeSignature/CodeResources\n"
               "      The signature seal: --sign makes it anew; verify checks the agent files\n"
               "      against it (a stamped file changed after signing breaks it).\n\n"
               "Examples:\n"
               "  These run as printed in a folder holding a copy of the project's\n"
               "  examples/Sample.app and two files: partner.json,\n"
               "  {\"all\": {\"HasAgent\": \"1\", \"ChannelString\": \"ACME\"}}, and "
               "partners.json,\n"
               "  {\"partners\": [{\"name\": \"acme\", \"all\": {\"HasAgent\": \"1\"}}]}.\n"
               "  evyr-stamp put Sample.app --agent partner.json --fix --dry-run\n"
               "      Show the change to each agent file as a diff; write nothing (the sample's\n"
               "      Chinese file has a line that would shadow the new values: without --fix\n"
               "      the stamp is refused).\n"
               "  evyr-stamp put Sample.app --agent partner.json --fix\n"
               "      Stamp one partner's data, and rewrite the lines that would shadow it.\n"
               "  evyr-stamp rm Sample.app\n"
               "      Take every agent entry out again.\n"
               "  evyr-stamp batch Sample.app --partners partners.json --out out\n"
               "      One copy per partner, out/<name>/Sample.app, with its build record.\n"
               "  evyr-stamp verify out --partners partners.json --source Sample.app\n"
               "      The gate before shipping: every build read back against its partner.\n"
               "  evyr-stamp batch Sample.app --partners partners.json --out signed --sign - "
               "--dmg\n"
               "      macOS: each copy signed ad hoc, with a disk image beside it.\n"
               "  evyr-stamp batch MyApp.app --partners partners.json --out dist \\\n"
               "      --sign \"$ID\" --notarize PROFILE --dmg\n"
               "      macOS, with a Developer ID identity and a notary profile (xcrun notarytool\n"
               "      store-credentials PROFILE): builds ready to ship.\n\n"
               "See also:\n"
               "  evyr-inspect(1); the project's docs/partner-builds.md.\n";
        return Done;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return refuse(QStringLiteral(
            "give a command (put, rm, batch or verify) and one BUNDLE (see --help)"));
    const QString command = positional.at(0);
    const QString bundle = positional.at(1);
    // Each command's own options; one of another command's is a mistake, never ignored.
    const QString misplaced = EVyrStampOptions::misplaced(command, parser.optionNames());
    if (!misplaced.isEmpty())
        return refuse(QLatin1String("--") + misplaced + QLatin1String(" is not an option of ")
                      + command + QLatin1String(" (see --help)"));
    if (format != QLatin1String("text") && format != QLatin1String("json"))
        return refuse(QLatin1String("--format ") + format
                      + QLatin1String(": give text (or table) or json"));
    run.setQuiet(parser.isSet(QStringLiteral("quiet")));
    // Everything from here on ends in the one document, with --format json.
    const auto runCommand = [&]() -> int {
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
                    << "evyr-stamp: warning: "
                    << EVyrTerminalText::escaped(parser.value(QStringLiteral("config"))
                                                 + QLatin1String(": ") + kind.message)
                    << '\n';
            options.hasConfiguration = true;
        }
        const QString identity = parser.value(QStringLiteral("sign"));
        const EVyrStampSign::Shipping shipping {identity, parser.value(QStringLiteral("notarize")),
                                                parser.value(QStringLiteral("keychain")),
                                                parser.isSet(QStringLiteral("dmg"))};
        run.setShipping(shipping);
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
            status = run.stamp(bundle, &agent, {}, options);
        } else if (command == QLatin1String("rm")) {
            status = run.stamp(bundle, nullptr, parser.values(QStringLiteral("keys")), options);
        } else if (command == QLatin1String("verify")) {
            if (parser.isSet(QStringLiteral("agent")) == parser.isSet(QStringLiteral("partners")))
                return fail(QStringLiteral("verify needs --agent AGENT.json (one bundle) or "
                                           "--partners FILE (a batch's output folder)"));
            EVyrStampVerify::Gate gate;
            gate.requireSigned = parser.isSet(QStringLiteral("require-signed"));
            gate.allowAdHoc = allowAdHoc;
            gate.requireNotarized = parser.isSet(QStringLiteral("require-notarized"));
            gate.requireDmg = parser.isSet(QStringLiteral("require-dmg"));
            status = run.verify(bundle, parser.value(QStringLiteral("agent")),
                                parser.value(QStringLiteral("partners")), options, gate,
                                parser.value(QStringLiteral("source")),
                                parser.value(QStringLiteral("shard")));
        } else if (command == QLatin1String("batch")) {
            if (!parser.isSet(QStringLiteral("partners")) || !parser.isSet(QStringLiteral("out")))
                return fail(QStringLiteral("batch needs --partners FILE and --out DIR"));
            EVyrStampRun::BatchOptions batch;
            batch.force = parser.isSet(QStringLiteral("force"));
            batch.skipExisting = parser.isSet(QStringLiteral("skip-existing"));
            batch.shard = parser.value(QStringLiteral("shard"));
            bool jobsOk = true;
            batch.jobs = parser.isSet(QStringLiteral("jobs"))
                ? parser.value(QStringLiteral("jobs")).toInt(&jobsOk)
                : 0;
            if (!jobsOk || (parser.isSet(QStringLiteral("jobs")) && batch.jobs < 1))
                return fail(QLatin1String("--jobs ") + parser.value(QStringLiteral("jobs"))
                            + QLatin1String(": give a number of 1 or more"));
            bool notaryJobsOk = true;
            batch.notaryJobs = parser.isSet(QStringLiteral("notary-jobs"))
                ? parser.value(QStringLiteral("notary-jobs")).toInt(&notaryJobsOk)
                : 16;
            if (!notaryJobsOk || batch.notaryJobs < 1)
                return fail(QLatin1String("--notary-jobs ")
                            + parser.value(QStringLiteral("notary-jobs"))
                            + QLatin1String(": give a number of 1 or more"));
            if (parser.isSet(QStringLiteral("notary-jobs")) && shipping.profile.isEmpty())
                return fail(QStringLiteral("--notary-jobs is the notarization's: give it with "
                                           "--notarize"));
            status = run.batch(bundle, parser.value(QStringLiteral("partners")),
                               parser.value(QStringLiteral("out")), options, batch);
        } else {
            return fail(QLatin1String("unknown command '") + command
                        + QLatin1String("': give put, rm, batch or verify"));
        }
        return status;
    };
    const int status = runCommand();
    run.out().flush();
    if (format == QLatin1String("json"))
        documentReport.finish(status);
    if (std::ferror(stdout))
        return fail(QStringLiteral("cannot write to standard output"));
    return status;
}
