// evyr-stamp: writes a partner's agent data into a bundle (put), takes it out (rm), or makes
// one stamped copy of a bundle per partner (batch), each read back through the module.
#include "evyrcommandline.h"
#include "evyrstampcommand.h"
#include "evyrstampoptions.h"
#include "evyrstampreport.h"
#include "evyrstamprun.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    EVyrCommandLine line(EVyrStampOptions::tool());
    EVyrStampRun run;
    bool allowAdHoc = false;
    const QStringList arguments =
        EVyrStampOptions::withAdHocAllowed(QCoreApplication::arguments(), &allowAdHoc);
    line.parse(arguments);
    // The document is asked for before anything can fail: under --format json a usage error
    // is a JSON document too.
    const QString format = line.format(arguments);
    const bool json = EVyrCommandLine::formatNamed(format) == EVyrCommandLine::Json;
    EVyrStampReport document(line.parsed() ? line.positionalArguments().value(0) : QString(),
                             stdout);
    if (json)
        run.setReport(&document);
    const auto finish = [&](int status) {
        if (json)
            document.finish(status);
        return status;
    };
    if (!line.parsed())
        return finish(run.fail(line.errorText()));
    if (line.versionAsked())
        line.showVersion(); // "evyr-stamp VERSION", exit status 0
    if (line.helpAsked()) {
        run.out() << line.helpText();
        return EVyrCommandLine::Done;
    }
    const QStringList positional = line.positionalArguments();
    if (positional.size() != 2)
        return finish(run.fail(QLatin1String("give a command (") + line.commandList()
                               + QLatin1String(") and one BUNDLE (see --help)")));
    // Each command's own options; one of another command's is a mistake, never ignored.
    const QString misplaced = line.misplaced(positional.at(0));
    if (!misplaced.isEmpty())
        return finish(run.fail(QLatin1String("--") + misplaced
                               + QLatin1String(" is not an option of ") + positional.at(0)
                               + QLatin1String(" (see --help)")));
    const EVyrCommandLine::Format named = EVyrCommandLine::formatNamed(format);
    if (named != EVyrCommandLine::Text && named != EVyrCommandLine::Json)
        return finish(run.fail(QLatin1String("--format ") + format
                               + QLatin1String(": give text (or table) or json")));
    run.setQuiet(line.isSet(EVyrStampOptions::Quiet));
    // Everything from here on ends in the one document, with --format json.
    const int status = EVyrStampCommand::run(line, run, allowAdHoc);
    run.out().flush();
    finish(status);
    if (std::ferror(stdout))
        return run.fail(QStringLiteral("cannot write to standard output"));
    return status;
}
