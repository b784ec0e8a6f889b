/*
    Runs one of the project's command-line tools as a process, for the tests of its command
    line and exit statuses.
*/
#ifndef TOOLRUNNER_H
#define TOOLRUNNER_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ToolRunner {

struct Run
{
    int status = -1; ///< the exit status; -1 when it did not finish in time, -2 when it crashed
    QByteArray out;
    QByteArray err;
};

/// Runs program with arguments and waits up to timeout milliseconds (then kills it). With a
/// shell prefix (such as "ulimit -f 4;"), the program runs through /bin/sh after it.
inline Run run(const QString &program, const QStringList &arguments, int timeout = 60000,
               const QString &shellPrefix = QString())
{
    QProcess process;
    if (shellPrefix.isEmpty()) {
        process.start(program, arguments);
    } else {
        QStringList quoted;
        for (const QString &argument : QStringList {program} + arguments)
            quoted << QLatin1Char('\'')
                    + QString(argument).replace(QLatin1String("'"), QLatin1String("'\\''"))
                    + QLatin1Char('\'');
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       shellPrefix + QLatin1String(" exec ") + quoted.join(QLatin1Char(' '))});
    }
    Run result;
    if (!process.waitForFinished(timeout)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace ToolRunner

#endif // TOOLRUNNER_H
