/*
    Records every Qt message while a test runs, so that a test fails when a module call
    makes Qt print anything. Install it in initTestCase() (QTest installs its own handler
    when it starts) and check it in cleanup() with EVYR_VERIFY_NO_MESSAGES().
*/
#ifndef MESSAGEGUARD_H
#define MESSAGEGUARD_H

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class MessageGuard
{
public:
    static void install() { previous = qInstallMessageHandler(record); }
    static void uninstall() { qInstallMessageHandler(previous); }

    /// The messages recorded since the last call, one per line; empty when there were none.
    static QString take()
    {
        QMutexLocker locker(&mutex);
        const QString report = messages.join(QLatin1Char('\n'));
        messages.clear();
        return report;
    }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker locker(&mutex);
        messages.append(message);
    }

    static inline QtMessageHandler previous = nullptr;
    static inline QMutex mutex;
    static inline QStringList messages;
};

#define EVYR_VERIFY_NO_MESSAGES()                                                                  \
    do {                                                                                           \
        const QString evyrMessages = MessageGuard::take();                                         \
        QVERIFY2(evyrMessages.isEmpty(),                                                           \
                 qPrintable(QLatin1String("unexpected Qt messages:\n") + evyrMessages));           \
    } while (false)

#endif // MESSAGEGUARD_H
