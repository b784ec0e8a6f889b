/*
    What every fuzz target shares: any Qt message is a failure (the module and the tools log
    nothing), and a broken property says what it was before the target aborts.
*/
#ifndef FUZZTARGET_H
#define FUZZTARGET_H

#include <QString>
#include <QTemporaryDir>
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

/// A folder for the whole run, removed when libFuzzer ends it with exit(): otherwise one is
/// left in the temporary folder by every process of every run.
inline QTemporaryDir *runFolder(const QString &pattern = QString())
{
    static QTemporaryDir *folder = nullptr;
    folder = pattern.isEmpty() ? new QTemporaryDir : new QTemporaryDir(pattern);
    std::atexit([] { delete folder; });
    return folder;
}

} // namespace FuzzTarget

#endif // FUZZTARGET_H
