// evyr-inspect: shows what the module reads from a bundle's agent files, and lints them.
#include "evyrinspection.h"
#include "evyrreporttable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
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

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows what the EVyrPlugin module reads from a bundle's InfoPlist.strings agent files:\n"
        "for each language, whether its agent file was read, the agent flag, channel, product\n"
        "ids, home string, every link kind's address and the extra keys; with --config, the\n"
        "data center's answers beside them. Lints every agent file for lines and keys the\n"
        "module passes over."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption(
        QStringLiteral("version"),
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
        QStringLiteral("Only this language code (cn, en, ...); may be given more than once."),
        QStringLiteral("CODE"));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"), QStringLiteral("Print one JSON document instead of tables."));
    const QCommandLineOption strictOption(
        QStringLiteral("strict"), QStringLiteral("Exit with status 1 when there is any finding."));
    parser.addOptions({versionOption, configOption, langOption, jsonOption, strictOption});
    parser.addPositionalArgument(
        QStringLiteral("PATH"),
        QStringLiteral("An .app bundle, its Contents folder, or a Resources folder."));

    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    if (parser.isSet(helpOption)) {
        QTextStream(stdout) << parser.helpText()
                            << "\nExit status: 0 all is well, 1 findings under --strict, 2 bad "
                               "usage, an unreadable PATH or a bad configuration file.\n";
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

    EVyrInspection::Options options;
    options.version = parser.value(versionOption);
    options.languages = parser.values(langOption);
    if (parser.isSet(configOption)) {
        options.hasConfiguration = true;
        if (!EVyrInspection::loadConfiguration(parser.value(configOption), &options.configuration,
                                               &error))
            return fail(error);
    }

    const QJsonObject report = EVyrInspection::inspect(resources, options);
    if (parser.isSet(jsonOption)) {
        const QByteArray json = QJsonDocument(report).toJson(QJsonDocument::Indented);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    } else {
        QTextStream(stdout) << EVyrReportTable::render(report);
    }
    const bool anyFinding = EVyrInspection::findingCount(report) > 0;
    return parser.isSet(strictOption) && anyFinding ? Findings : Clean;
}
