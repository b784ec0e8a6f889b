/*
    evyr-stamp's results as one JSON document, for CI: per partner (or the one bundle) its
    name, output, status ("ok", "failed", "unchanged", "skipped"), the files written (path,
    change, SHA-256), the agent data read back through the module per language, with each
    agent file's seal state, the signing command and its exit status, and a message.
*/
#ifndef EVYRSTAMPREPORT_H
#define EVYRSTAMPREPORT_H

#include "evyrstamp.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

class EVyrStampReport
{
public:
    struct Entry
    {
        QString name;
        QString output; ///< the bundle
        QString status; ///< "ok", "failed", "unchanged", "skipped"
        QString message;
        QVector<EVyrStamp::FilePlan> plans; ///< the files written, where any
        QString signCommand; ///< empty: not signed
        int signStatus = 0; ///< codesign's own exit status; -1: it did not run
        QJsonObject record; ///< the build record, where there is one
        QJsonArray differences; ///< verify's, each {folder, key, expected, actual, reading}
    };

    void add(const Entry &entry);
    /// A refusal or usage error of the whole run: the document's "error" object.
    void setError(int code, const QString &message)
    {
        m_error =
            QJsonObject {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    }
    /// The whole document, with the run's exit status.
    QByteArray document(const QString &command, int exitStatus) const;

    /// The agent data of a bundle read back through the module, per language, with each
    /// agent file's seal state.
    static QJsonArray readBack(const QString &bundle);

private:
    QJsonArray m_partners;
    QJsonObject m_error;
};

#endif // EVYRSTAMPREPORT_H
