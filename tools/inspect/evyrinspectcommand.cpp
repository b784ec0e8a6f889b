/*
 * Takes the inspector from a parsed command line to an exit status. tool describes the options and
 * the help; run settles the path, the format and the inspection's options, inspects the Resources
 * folder, then hands the finished report to one of three writers on standard output. Bad input
 * ends in line.fail before any of the report is written. The option ids tie the parts together:
 * options files each row under its id, and readOptions and run ask the line by the same ids.
 */
#include "evyrinspectcommand.h"

#include "evyrinspection.h"
#include "evyrlanguages.h"
#include "evyrreportjson.h"
#include "evyrreporttable.h"
#include "evyrreportwriter.h"

#include <QFile>

#include <cstdio>

namespace {

using Option = EVyrCommandLine::Option;
using namespace EVyrInspectCommand;

// One row per option, at its id: its name, its value's name (nullptr: a switch), its help, the
// commands that take it (the inspector has none), whether it runs macOS's own tools, its
// default.
QVector<Option> options()
{
    // Sized by Strict, so Strict has to be the highest id: an id declared after it would index
    // past the end of the vector, and an id without a row below would be left as an empty option.
    QVector<Option> options(Strict + 1);
    options[AppVersion] = {
        "app-version", "TEXT",
        QStringLiteral("The application version the dealer appends to agent links, as a host's "
                       "setVersion would set it.")};
    options[Config] = {
        "config", "FILE",
        QStringLiteral("A JSON object holding the host configuration map (VYR_Link_Address, "
                       "ShortVersion, AboutUrlDisplayString, Language2Pid_ConversionTable, "
                       "Custom_Link_Parameters); shows the data center's answers.")};
    options[Lang] = {
        "lang", "CODE",
        QStringLiteral("Only this language code of the module's table (cn, tw, en, jp, ...; an "
                       "unknown one is refused, naming them all); may be given more than once. "
                       "The module itself reads the English folder for any other code a host "
                       "switches to (\"xx\", \"\", \"EN\"): --lang en shows what it reads then.")};
    // The default is a row's last field, so the two before it, the commands and the macOS tools,
    // are spelled out here as 0 and false where other rows leave them off. run has no fallback of
    // its own for an absent --format.
    options[Format] = {
        "format",
        "FORMAT",
        QStringLiteral("table (the default; text is the same), json (one JSON document, for "
                       "scripts), or gcc (one PATH:LINE: SEVERITY: MESSAGE [code] line per "
                       "finding, for editors and CI)."),
        0,
        false,
        QStringLiteral("table")};
    options[Json] = {"json", nullptr, QStringLiteral("The same as --format json.")};
    options[Strict] = {"strict", nullptr,
                       QStringLiteral("Exit with status 1 when there is an error or a warning "
                                      "(notes never count).")};
    return options;
}

EVyrCommandLine::Help help()
{
    EVyrCommandLine::Help help;
    help.description = QStringLiteral(
        "Shows what the EVyrPlugin module reads from a bundle's InfoPlist.strings agent files:\n"
        "for each language, whether its agent file was read, the agent flag, channel, product\n"
        "ids, home string, every link kind's address and the extra keys; with --config, the\n"
        "data center's answers beside them. Lints every agent file for lines and keys the\n"
        "module passes over. It reads bundles, not plugin files: a plugin file built with\n"
        "the other Qt major version shows only when a host loads it (a Qt 5 host's\n"
        "QPluginLoader says \"Failed to extract plugin meta data from '...'\" of a Qt 6\n"
        "plugin; a Qt 6 host says \"uses incompatible Qt library\" of a Qt 5 one).");
    help.positionals = {
        {QStringLiteral("PATH"),
         QStringLiteral("An .app bundle, its Contents folder, or a Resources folder.")}};
    help.note = QStringLiteral("Findings are errors (the agent data is not what the file says), "
                               "warnings, or notes (harmless).");
    // These have to match what run returns: Done and Fails come from its last statement, and
    // Failure's text lists the cases in which it returns line.fail.
    help.exitStatuses = {
        {EVyrCommandLine::Done,
         QStringLiteral("the report was written; without --strict, whatever it found")},
        {EVyrCommandLine::Fails,
         QStringLiteral("--strict: the report holds an error or a warning")},
        {EVyrCommandLine::Failure,
         QStringLiteral("bad usage, an unreadable PATH, a bad configuration file, or a report\n"
                        "that could not be written")},
    };
    help.files = {
        {QStringLiteral("PATH/Contents/Resources/<folder>.lproj/InfoPlist.strings"),
         QStringLiteral("The agent files, one per language folder of the module's table; read,\n"
                        "never written.")},
        {QStringLiteral("PATH/Contents/_CodeSignature/CodeResources"),
         QStringLiteral(
             "The signature seal, whose entries for the agent files the report checks.")},
    };
    help.examplesIntro = QStringLiteral(
        "These run as printed in a folder holding a copy of the project's\n"
        "examples/Sample.app, and of examples/sample-config.json as host-config.json.");
    help.examples = {
        {QStringLiteral("evyr-inspect Sample.app"),
         QStringLiteral("Every language's agent data and the findings, as a table.")},
        {QStringLiteral("evyr-inspect --lang en --config host-config.json Sample.app"),
         QStringLiteral("English only, with the data center's answers for a host configuration.")},
        {QStringLiteral("evyr-inspect --strict --format gcc Sample.app"),
         QStringLiteral("A CI gate: one line per finding; status 1 on an error or a warning (the\n"
                        "sample has a warning: its Chinese file's look-alike entry).")},
        {QStringLiteral("evyr-inspect --json Sample.app > agent-data.json"),
         QStringLiteral("Everything as one JSON document, for scripts.")},
    };
    help.seeAlso = QStringLiteral("evyr-stamp(1); the project's docs/agent-files.md and "
                                  "docs/hosts.md.");
    return help;
}

// The inspection's options from line; false, with the reason in error, for a language code
// not in the module's table or a configuration that cannot be read.
bool readOptions(const EVyrCommandLine &line, EVyrInspection::Options *options, QString *error)
{
    options->version = line.value(AppVersion);
    // Only the table's codes, each once: another code would show en.lproj under its name.
    const QStringList codes = EVyrLanguages::codes();
    // The first code not in the table ends the loop, and the message joins the table's codes so
    // that the user can choose one. The match is exact: "EN" is refused although "en" is a code.
    for (const QString &code : line.values(Lang)) {
        if (!codes.contains(code)) {
            *error = QLatin1String("unknown language code '") + code
                + QLatin1String("'; the codes are ") + codes.join(QLatin1String(", "));
            return false;
        }
        // Keeps the order in which codes were first given: en, jp, en leaves en, jp.
        if (!options->languages.contains(code))
            options->languages.append(code);
    }
    if (!line.isSet(Config))
        return true;
    // Set before the load because the load's result is returned directly; on failure run drops the
    // options whole, so the flag is never used with a half-read configuration.
    options->hasConfiguration = true;
    return EVyrInspection::loadConfiguration(line.value(Config), &options->configuration,
                                             &options->configurationFindings, error);
}

} // namespace

const EVyrCommandLine::Tool &EVyrInspectCommand::tool()
{
    // Built on the first call and kept until the process ends, so the reference stays valid and
    // later calls do not build the help again.
    static const EVyrCommandLine::Tool tool {"evyr-inspect", {}, options(), Format, help()};
    return tool;
}

int EVyrInspectCommand::run(const EVyrCommandLine &line)
{
    const QStringList paths = line.positionalArguments();
    if (paths.size() != 1)
        return line.fail(paths.isEmpty() ? QStringLiteral("no PATH given (see --help)")
                                         : QStringLiteral("give exactly one PATH (see --help)"));
    QString resources;
    QString error;
    if (!EVyrInspection::resolveResources(paths.first(), &resources, &error))
        return line.fail(error);
    // --json wins over --format: with --json --format gcc the report is JSON, and the value of
    // --format is not checked here.
    const QString format = line.isSet(Json) ? QStringLiteral("json") : line.value(Format);
    const EVyrCommandLine::Format named = EVyrCommandLine::formatNamed(format);
    if (named == EVyrCommandLine::UnknownFormat)
        return line.fail(QLatin1String("unknown --format '") + format
                         + QLatin1String("': give table (or text), json or gcc"));
    EVyrInspection::Options options;
    if (!readOptions(line, &options, &error))
        return line.fail(error);

    const EVyrInspection::Report report = EVyrInspection::inspect(resources, options);
    // Standard output as it is, unbuffered: the writer sends it pieces of its own size and sees
    // each write's outcome (a full disk, a closed pipe).
    QFile stdoutFile;
    // Opened from the descriptor, the file bypasses the C library's buffer for stdout: text
    // printed earlier through stdout and not flushed would come out after the report. QFile does
    // not close a descriptor it was given this way, so stdout stays open when run returns.
    if (!stdoutFile.open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered))
        return line.fail(QStringLiteral("cannot write the report to standard output"));
    EVyrReportWriter out(&stdoutFile);
    // The last branch takes whatever is neither Json nor Gcc. Unknown names were refused above, so
    // that leaves the table; a new format needs a branch of its own.
    if (named == EVyrCommandLine::Json)
        EVyrReportJson::write(report, out);
    else if (named == EVyrCommandLine::Gcc)
        EVyrReportTable::writeGcc(report, out);
    else
        EVyrReportTable::write(report, out);
    // Checked before the status is chosen, so a report that did not get out is a failure even
    // where --strict would have given Fails.
    if (!out.flush())
        return line.fail(QStringLiteral("cannot write the report to standard output"));
    // With one warning and no other finding the status is Done without --strict and Fails with it;
    // with notes alone it is Done either way.
    return line.isSet(Strict) && report.failsStrict() ? EVyrCommandLine::Fails
                                                      : EVyrCommandLine::Done;
}
