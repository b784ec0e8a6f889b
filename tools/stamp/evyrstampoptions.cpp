#include "evyrstampoptions.h"

#include <QHash>

QList<QCommandLineOption> EVyrStampOptions::all()
{
    const QCommandLineOption agentOption(QStringLiteral("agent"),
                                         QStringLiteral("put, verify: the partner's entries, "
                                                        "{\"all\": {...}, \"languages\": {...}}."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption partnersOption(
        QStringLiteral("partners"),
        QStringLiteral(
            "batch, verify: {\"partners\": [{\"name\": ..., \"all\": ..., \"languages\": ...}]}."),
        QStringLiteral("FILE"));
    const QCommandLineOption outOption(QStringLiteral("out"),
                                       QStringLiteral("batch: the folder of the copies."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption keysOption(QStringLiteral("keys"),
                                        QStringLiteral("rm: only this key (repeatable)."),
                                        QStringLiteral("KEY"));
    const QCommandLineOption langOption(QStringLiteral("lang"),
                                        QStringLiteral("Only this language code (repeatable)."),
                                        QStringLiteral("CODE"));
    const QCommandLineOption fixOption(
        QStringLiteral("fix"),
        QStringLiteral("Also rewrite the lines that would shadow the new values: entries the "
                       "module passes over, and entries it reads from inside comments."));
    const QCommandLineOption dryRunOption(
        QStringLiteral("dry-run"),
        QStringLiteral("Print the change as a unified diff per file; write nothing."));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("A host configuration map (JSON); the data center's answers are checked "
                       "too."),
        QStringLiteral("FILE"));
    const QCommandLineOption signOption(
        QStringLiteral("sign"),
        QStringLiteral("Sign each stamped bundle again with codesign, keeping the app's "
                       "entitlements and hardened runtime, and verify it (\"-\": ad hoc)."),
        QStringLiteral("IDENTITY"));
    const QCommandLineOption mergeOption(
        QStringLiteral("merge"),
        QStringLiteral("Keep the reserved keys the partner does not give (by default the "
                       "partner's data replaces all agent data)."));
    const QCommandLineOption followOption(
        QStringLiteral("follow-links"),
        QStringLiteral("Write through an agent file or language folder that is a symbolic link "
                       "to a place inside the bundle (links are refused otherwise)."));
    const QCommandLineOption forceOption(
        QStringLiteral("force"), QStringLiteral("batch: replace a partner's copy made before."));
    const QCommandLineOption skipOption(
        QStringLiteral("skip-existing"),
        QStringLiteral("batch: keep a partner's copy made before when its build record matches "
                       "this run (source, data, options, steps) and its files the record; make "
                       "it again otherwise, saying why."));
    const QCommandLineOption notarizeOption(
        QStringLiteral("notarize"),
        QStringLiteral("macOS, with --sign: notarize each signed bundle (ditto, xcrun notarytool "
                       "submit --keychain-profile PROFILE, then notarytool wait on its id) and "
                       "staple the ticket."),
        QStringLiteral("PROFILE"));
    const QCommandLineOption dmgOption(
        QStringLiteral("dmg"),
        QStringLiteral("macOS: make <bundle name>.dmg beside each finished bundle (hdiutil "
                       "create -format UDZO), after signing."));
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("text (default; table is the same), or json: one document on standard "
                       "output, for CI "
                       "(put, rm, batch, verify); progress lines go to standard error."),
        QStringLiteral("FORMAT"), QStringLiteral("text"));
    const QCommandLineOption shardOption(
        QStringLiteral("shard"),
        QStringLiteral("batch, verify: only the partners whose index in the list is K-1 modulo "
                       "N, so that N jobs of a CI matrix cover the list once."),
        QStringLiteral("K/N"));
    const QCommandLineOption keychainOption(
        QStringLiteral("keychain"),
        QStringLiteral("batch, with --notarize: the keychain that holds the notary profile (a CI "
                       "job's temporary keychain)."),
        QStringLiteral("PATH"));
    const QCommandLineOption requireSignedOption(
        QStringLiteral("require-signed"),
        QStringLiteral("verify: an unsigned build fails, and one signed ad hoc; "
                       "--require-signed=adhoc lets one signed ad hoc pass. (A seal on disk is "
                       "checked whole in any case.)"));
    const QCommandLineOption requireNotarizedOption(
        QStringLiteral("require-notarized"),
        QStringLiteral("verify: a build needs an accepted notarization, its ticket stapled (a "
                       "build made with --notarize needs it in any case)."));
    const QCommandLineOption requireDmgOption(
        QStringLiteral("require-dmg"),
        QStringLiteral("verify: a build needs its disk image beside it, signed, notarized where "
                       "asked, holding the build as it is (a build made with --dmg needs it in "
                       "any case)."));
    const QCommandLineOption sourceOption(
        QStringLiteral("source"),
        QStringLiteral("verify: the build must have been made from this source bundle, as it "
                       "stands (by its build record)."),
        QStringLiteral("BUNDLE"));
    const QCommandLineOption jobsOption(
        QStringLiteral("jobs"),
        QStringLiteral("batch: make N partners at once (default: as many as the machine has "
                       "processors; 1: one after another, in the list's order)."),
        QStringLiteral("N"));
    const QCommandLineOption notaryJobsOption(
        QStringLiteral("notary-jobs"),
        QStringLiteral("batch, with --notarize: at most N submissions to the notary service in "
                       "flight at once (default: 16); each partner is submitted as soon as it "
                       "is signed, and stapled and packaged as soon as it is accepted."),
        QStringLiteral("N"));
    const QCommandLineOption quietOption(
        QStringLiteral("quiet"),
        QStringLiteral("No progress lines: only failures, results and the summary."));
    return {agentOption,     partnersOption,   outOption,           keysOption,
            langOption,      fixOption,        dryRunOption,        configOption,
            signOption,      mergeOption,      followOption,        forceOption,
            skipOption,      notarizeOption,   dmgOption,           formatOption,
            shardOption,     keychainOption,   requireSignedOption, sourceOption,
            jobsOption,      notaryJobsOption, quietOption,         requireNotarizedOption,
            requireDmgOption};
}

QString EVyrStampOptions::misplaced(const QString &command, const QStringList &given)
{
    const QStringList common {QStringLiteral("format"), QStringLiteral("quiet"),
                              QStringLiteral("lang"), QStringLiteral("config")};
    const QHash<QString, QStringList> allowed {
        {QStringLiteral("put"),
         {QStringLiteral("agent"), QStringLiteral("fix"), QStringLiteral("dry-run"),
          QStringLiteral("sign"), QStringLiteral("merge"), QStringLiteral("follow-links")}},
        {QStringLiteral("rm"),
         {QStringLiteral("keys"), QStringLiteral("dry-run"), QStringLiteral("sign"),
          QStringLiteral("follow-links")}},
        {QStringLiteral("batch"),
         {QStringLiteral("partners"), QStringLiteral("out"), QStringLiteral("fix"),
          QStringLiteral("dry-run"), QStringLiteral("sign"), QStringLiteral("merge"),
          QStringLiteral("follow-links"), QStringLiteral("force"), QStringLiteral("skip-existing"),
          QStringLiteral("shard"), QStringLiteral("notarize"), QStringLiteral("keychain"),
          QStringLiteral("dmg"), QStringLiteral("jobs"), QStringLiteral("notary-jobs")}},
        {QStringLiteral("verify"),
         {QStringLiteral("agent"), QStringLiteral("partners"), QStringLiteral("shard"),
          QStringLiteral("merge"), QStringLiteral("require-signed"),
          QStringLiteral("require-notarized"), QStringLiteral("require-dmg"),
          QStringLiteral("source")}}};
    if (!allowed.contains(command))
        return QString(); // an unknown command is said as such
    for (const QString &name : given) {
        if (!common.contains(name) && !allowed.value(command).contains(name))
            return name;
    }
    return QString();
}

QStringList EVyrStampOptions::withAdHocAllowed(const QStringList &arguments, bool *allowAdHoc)
{
    // --require-signed=adhoc is --require-signed that lets an ad-hoc signature pass; any other
    // value is left for the parser to refuse.
    QStringList plain;
    plain.reserve(arguments.size());
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--")) {
            plain << arguments.mid(plain.size());
            break;
        }
        if (argument == QLatin1String("--require-signed=adhoc")) {
            *allowAdHoc = true;
            plain << QStringLiteral("--require-signed");
        } else {
            plain << argument;
        }
    }
    return plain;
}

QString EVyrStampOptions::formatOf(const QStringList &arguments)
{
    QString format = QStringLiteral("text");
    for (int i = 1; i < arguments.size() && arguments.at(i) != QLatin1String("--"); ++i) {
        if (arguments.at(i) == QLatin1String("--format") && i + 1 < arguments.size())
            format = arguments.at(++i);
        else if (arguments.at(i).startsWith(QLatin1String("--format=")))
            format = arguments.at(i).mid(9);
    }
    return format;
}
