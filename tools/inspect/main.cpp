// evyr-inspect: shows what the module reads from a bundle's agent files, and lints them.
#include "evyrinspection.h"
#include "evyrlanguages.h"
#include "evyrreportjson.h"
#include "evyrreporttable.h"
#include "evyrreportwriter.h"
#include "evyrversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

enum ExitStatus { Clean = 0, Findings = 1, Failure = 2 };

int fail(const QString &message)
{
    QTextStream(stderr) << "evyr-inspect: " << message << '\n';
    return Failure;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("evyr-inspect"));
    QCoreApplication::setApplicationVersion(QStringLiteral(EVYR_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows what the EVyrPlugin module reads from a bundle's InfoPlist.strings agent files:\n"
        "for each language, whether its agent file was read, the agent flag, channel, product\n"
        "ids, home string, every link kind's address and the extra keys; with --config, the\n"
        "data center's answers beside them. Lints every agent file for lines and keys the\n"
        "module passes over. It reads bundles, not plugin files: a plugin file built with\n"
        "the other Qt major version shows only when a host loads it (a Qt 5 host's\n"
        "QPluginLoader says \"Failed to extract plugin meta data from '...'\" of a Qt 6\n"
        "plugin; a Qt 6 host says \"uses incompatible Qt library\" of a Qt 5 one)."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption appVersionOption(
        QStringLiteral("app-version"),
        QStringLiteral("The application version the dealer appends to agent links, as a host's "
                       "setVersion would set it."),
        QStringLiteral("TEXT"));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("A JSON object holding the host configuration map (VYR_Link_Address, "
                       "ShortVersion, AboutUrlDisplayString, Language2Pid_ConversionTable, "
                       "Custom_Link_Parameters); shows the data center's answers."),
        QStringLiteral("FILE"));
    const QCommandLineOption langOption(
        QStringLiteral("lang"),
        QStringLiteral("Only this language code of the module's table (cn, tw, en, jp, ...; an "
                       "unknown one is refused, naming them all); may be given more than once. "
                       "The module itself reads the English folder for any other code a host "
                       "switches to (\"xx\", \"\", \"EN\"): --lang en shows what it reads then."),
        QStringLiteral("CODE"));
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("table (the default; text is the same), json (one JSON document, for "
                       "scripts), or gcc (one "
                       "PATH:LINE: SEVERITY: MESSAGE [code] line per finding, for editors and "
                       "CI)."),
        QStringLiteral("FORMAT"), QStringLiteral("table"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("The same as --format json."));
    const QCommandLineOption strictOption(
        QStringLiteral("strict"),
        QStringLiteral("Exit with status 1 when there is an error or a warning (notes never "
                       "count)."));
    parser.addOptions(
        {appVersionOption, configOption, langOption, formatOption, jsonOption, strictOption});
    parser.addPositionalArgument(
        QStringLiteral("PATH"),
        QStringLiteral("An .app bundle, its Contents folder, or a Resources folder."));

    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    if (parser.isSet(versionOption) && !parser.positionalArguments().isEmpty())
        // The app's version was once given as --version TEXT: never a silent exit 0 for it.
        return fail(QStringLiteral("--version prints this tool's version and takes no PATH; "
                                   "give the app's version as --app-version TEXT"));
    if (parser.isSet(versionOption))
        parser.showVersion(); // "evyr-inspect VERSION", exit status 0
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        // Sections in the form help2man makes the manual page's sections of.
        QTextStream(stdout)
            << parser.helpText()
            << "\nFindings are errors (the agent data is not what the file says), warnings, or "
               "notes (harmless).\n\n"
               "Exit status:\n"
               "  0   the report was written; without --strict, whatever it found\n"
               "  1   --strict: the report holds an error or a warning\n"
               "  2   bad usage, an unreadable PATH, a bad configuration file, or a report\n"
               "      that could not be written\n\n"
               "Files:\n"
               "  PATH/Contents/Resources/<folder>.lproj/InfoPlist.strings\n"
               "      The agent files, one per language folder of the module's table; read,\n"
               "      never written.\n"
               "  PATH/Contents/_CodeSignature/CodeResources\n"
               "      The signature seal, whose entries for the agent files the report checks.\n\n"
               "Examples:\n"
               "  These run as printed in a folder holding a copy of the project's\n"
               "  examples/Sample.app, and of examples/sample-config.json as host-config.json.\n"
               "  evyr-inspect Sample.app\n"
               "      Every language's agent data and the findings, as a table.\n"
               "  evyr-inspect --lang en --config host-config.json Sample.app\n"
               "      English only, with the data center's answers for a host configuration.\n"
               "  evyr-inspect --strict --format gcc Sample.app\n"
               "      A CI gate: one line per finding; status 1 on an error or a warning (the\n"
               "      sample has a warning: its Chinese file's look-alike entry).\n"
               "  evyr-inspect --json Sample.app > agent-data.json\n"
               "      Everything as one JSON document, for scripts.\n\n"
               "See also:\n"
               "  evyr-stamp(1); the project's docs/agent-files.md and docs/hosts.md.\n";
        return Clean;
    }
    const QStringList paths = parser.positionalArguments();
    if (paths.size() != 1)
        return fail(paths.isEmpty() ? QStringLiteral("no PATH given (see --help)")
                                    : QStringLiteral("give exactly one PATH (see --help)"));

    QString resources;
    QString error;
    if (!EVyrInspection::resolveResources(paths.first(), &resources, &error))
        return fail(error);

    QString format = parser.isSet(jsonOption) ? QStringLiteral("json") : parser.value(formatOption);
    if (format == QLatin1String("text")) // evyr-stamp's word for the table
        format = QStringLiteral("table");
    if (format != QLatin1String("table") && format != QLatin1String("json")
        && format != QLatin1String("gcc"))
        return fail(QLatin1String("unknown --format '") + format
                    + QLatin1String("': give table (or text), json or gcc"));

    EVyrInspection::Options options;
    options.version = parser.value(appVersionOption);
    // Only the table's codes, each once: another code would show en.lproj under its name.
    const QStringList codes = EVyrLanguages::codes();
    for (const QString &code : parser.values(langOption)) {
        if (!codes.contains(code))
            return fail(QLatin1String("unknown language code '") + code
                        + QLatin1String("'; the codes are ") + codes.join(QLatin1String(", ")));
        if (!options.languages.contains(code))
            options.languages.append(code);
    }
    if (parser.isSet(configOption)) {
        options.hasConfiguration = true;
        if (!EVyrInspection::loadConfiguration(parser.value(configOption), &options.configuration,
                                               &options.configurationFindings, &error))
            return fail(error);
    }

    const EVyrInspection::Report report = EVyrInspection::inspect(resources, options);
    // Standard output as it is, unbuffered: the writer sends it pieces of its own size and sees
    // each write's outcome (a full disk, a closed pipe).
    QFile stdoutFile;
    if (!stdoutFile.open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("cannot write the report to standard output"));
    EVyrReportWriter out(&stdoutFile);
    if (format == QLatin1String("json"))
        EVyrReportJson::write(report, out);
    else if (format == QLatin1String("gcc"))
        EVyrReportTable::writeGcc(report, out);
    else
        EVyrReportTable::write(report, out);
    if (!out.flush())
        return fail(QStringLiteral("cannot write the report to standard output"));
    return parser.isSet(strictOption) && report.failsStrict() ? Findings : Clean;
}
