/*
    What every fuzz target shares: any Qt message is a failure (the module and the tools log
    nothing), and a broken property says what it was before the target aborts.
*/
#ifndef FUZZTARGET_H
#define FUZZTARGET_H

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace FuzzTarget {

inline void abortOnMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::fprintf(stderr, "Qt message: %s\n", message.toUtf8().constData());
    std::abort();
}

[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "failed: %s\n", what);
    std::abort();
}

inline void check(bool holds, const char *what)
{
    if (!holds)
        fail(what);
}

inline void install()
{
    qInstallMessageHandler(abortOnMessage);
}

} // namespace FuzzTarget

#endif // FUZZTARGET_H
