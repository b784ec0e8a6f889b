#include "evyrstampoptions.h"

#include <QVector>

namespace {

// One option: its name, the commands that take it (empty: every command), whether it runs
// macOS's own tools, its value's name and its help. The help says the commands and the
// platform from the same entry that misplaced() holds the command line to.
struct Option
{
    const char *name;
    QStringList commands;
    bool macOS;
    const char *valueName;
    QString help;
};

const QVector<Option> &options()
{
    const QString put = QStringLiteral("put");
    const QString rm = QStringLiteral("rm");
    const QString batch = QStringLiteral("batch");
    const QString verify = QStringLiteral("verify");
    static const QVector<Option> table {
        {"agent",
         {put, verify},
         false,
         "FILE",
         QStringLiteral("The partner's entries, {\"all\": {...}, \"languages\": {...}} (\"-\": "
                        "standard input).")},
        {"partners",
         {batch, verify},
         false,
         "FILE",
         QStringLiteral("{\"partners\": [{\"name\": ..., \"all\": ..., \"languages\": ...}]}.")},
        {"out", {batch}, false, "DIR", QStringLiteral("The folder of the copies.")},
        {"keys", {rm}, false, "KEY", QStringLiteral("Only this key (repeatable).")},
        {"lang",
         {},
         false,
         "CODE",
         QStringLiteral("Only this language code (repeatable): one of the module's table (cn, "
                        "en, jp, ...).")},
        {"fix",
         {put, batch},
         false,
         nullptr,
         QStringLiteral("Also rewrite the lines that would shadow the new values: entries the "
                        "module passes over, and entries it reads from inside comments; and take "
                        "out byte-order marks after the file's own, for which Apple rejects it.")},
        {"dry-run",
         {put, rm, batch},
         false,
         nullptr,
         QStringLiteral("Print the change as a unified diff per file; write nothing.")},
        {"config",
         {},
         false,
         "FILE",
         QStringLiteral("A host configuration map (JSON); the data center's answers are checked "
                        "too.")},
        {"sign",
         {put, rm, batch},
         true,
         "IDENTITY",
         QStringLiteral("Sign each stamped bundle again with codesign, keeping the app's "
                        "entitlements and hardened runtime, and verify it (\"-\": ad hoc). "
                        "Refused where codesign is not on PATH.")},
        {"merge",
         {put, batch, verify},
         false,
         nullptr,
         QStringLiteral("Keep the reserved keys the partner does not give (by default the "
                        "partner's data replaces all agent data).")},
        {"follow-links",
         {put, rm, batch},
         false,
         nullptr,
         QStringLiteral("Write through an agent file, or a folder on the way to it, that is a "
                        "symbolic link to a place inside the bundle (links are refused "
                        "otherwise).")},
        {"force", {batch}, false, nullptr, QStringLiteral("Replace a partner's copy made before.")},
        {"skip-existing",
         {batch},
         false,
         nullptr,
         QStringLiteral("Keep a partner's copy made before when its build record matches this "
                        "run (source, data, options, steps) and its files the record; make it "
                        "again otherwise, saying why.")},
        {"notarize",
         {batch},
         true,
         "PROFILE",
         QStringLiteral("With --sign (not ad hoc): notarize each signed bundle (ditto, xcrun "
                        "notarytool submit --keychain-profile PROFILE, then notarytool wait on "
                        "its id) and staple the ticket.")},
        {"dmg",
         {batch},
         true,
         nullptr,
         QStringLiteral("Make DIR/<partner>/<bundle name>.dmg beside each finished copy (hdiutil "
                        "create -format UDZO), after signing.")},
        {"format",
         {},
         false,
         "FORMAT",
         QStringLiteral("text (default; table is the same), or json: one document on standard "
                        "output, for CI; progress lines go to standard error.")},
        {"shard",
         {batch, verify},
         false,
         "K/N",
         QStringLiteral("Only the partners whose index in the list is K-1 modulo N, so that N "
                        "jobs of a CI matrix cover the list once.")},
        {"keychain",
         {put, rm, batch},
         true,
         "PATH",
         QStringLiteral("With --sign IDENTITY or --notarize: the keychain that holds the signing "
                        "identity (given to codesign) and the notary profile (a CI job's "
                        "temporary keychain, which must be on the search list too).")},
        {"require-signed",
         {verify},
         false,
         nullptr,
         QStringLiteral("An unsigned build fails, and one signed ad hoc; "
                        "--require-signed=adhoc lets one signed ad hoc pass. (A seal on disk is "
                        "checked whole in any case.)")},
        {"require-notarized",
         {verify},
         false,
         nullptr,
         QStringLiteral("A build needs an accepted notarization, its ticket stapled (a build "
                        "made with --notarize needs it in any case).")},
        {"require-dmg",
         {verify},
         false,
         nullptr,
         QStringLiteral("A build needs its disk image beside it, signed, notarized where asked, "
                        "holding the build as it is (a build made with --dmg needs it in any "
                        "case).")},
        {"source",
         {verify},
         false,
         "BUNDLE",
         QStringLiteral("The build must have been made from this source bundle, as it stands "
                        "(by its build record).")},
        {"jobs",
         {batch},
         false,
         "N",
         QStringLiteral("Make N partners at once (default: as many as the machine has "
                        "processors; 1: one after another, in the list's order).")},
        {"notary-jobs",
         {batch},
         false,
         "N",
         QStringLiteral("With --notarize: at most N submissions to the notary service in "
                        "flight at once (default: 16); each partner is submitted as soon as it "
                        "is signed, and stapled and packaged as soon as it is accepted.")},
        {"quiet",
         {},
         false,
         nullptr,
         QStringLiteral("No progress lines: only failures, results and the summary.")},
    };
    return table;
}

} // namespace

QList<QCommandLineOption> EVyrStampOptions::all()
{
    QList<QCommandLineOption> all;
    for (const Option &option : options()) {
        // "[batch; macOS] ...": which commands take it, and where it runs.
        QString scope = option.commands.isEmpty() ? QStringLiteral("every command")
                                                  : option.commands.join(QLatin1String(", "));
        if (option.macOS)
            scope += QLatin1String("; macOS");
        QCommandLineOption parsed(QString::fromLatin1(option.name),
                                  QLatin1Char('[') + scope + QLatin1String("] ") + option.help);
        if (option.valueName)
            parsed.setValueName(QString::fromLatin1(option.valueName));
        if (qstrcmp(option.name, "format") == 0)
            parsed.setDefaultValue(QStringLiteral("text"));
        all.append(parsed);
    }
    return all;
}

QString EVyrStampOptions::misplaced(const QString &command, const QStringList &given)
{
    const QStringList commands {QStringLiteral("put"), QStringLiteral("rm"),
                                QStringLiteral("batch"), QStringLiteral("verify")};
    if (!commands.contains(command))
        return QString(); // an unknown command is said as such
    for (const QString &name : given) {
        for (const Option &option : options()) {
            if (name == QLatin1String(option.name) && !option.commands.isEmpty()
                && !option.commands.contains(command))
                return name;
        }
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
