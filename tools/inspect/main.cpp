// evyr-inspect: shows what the module reads from a bundle's agent files, and lints them.
#include "evyrcommandline.h"
#include "evyrinspectcommand.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    EVyrCommandLine line(EVyrInspectCommand::tool());
    if (!line.parse(QCoreApplication::arguments()))
        return line.fail(line.errorText());
    if (line.versionAsked() && !line.positionalArguments().isEmpty())
        // The app's version was once given as --version TEXT: never a silent exit 0 for it.
        return line.fail(QStringLiteral("--version prints this tool's version and takes no PATH; "
                                        "give the app's version as --app-version TEXT"));
    if (line.versionAsked())
        line.showVersion(); // "evyr-inspect VERSION", exit status 0
    if (line.helpAsked()) {
        QTextStream(stdout) << line.helpText();
        return EVyrCommandLine::Done;
    }
    return EVyrInspectCommand::run(line);
}
