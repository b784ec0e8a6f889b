/*
    evyr-stamp's results as one JSON document, for CI: per partner (or the one bundle) its
    name, output, status ("ok", "failed", "unchanged", "skipped"), the files written (path,
    change, SHA-256), the agent data read back through the module per language, with each
    agent file's seal state, the signing command and its exit status, and a message.

    The document is written as it goes: its head with the first partner, each partner as it
    is added, and its tail (the error, the exit status) by finish(). A run of any length keeps
    no partner's entry once it is written.
*/
#ifndef EVYRSTAMPREPORT_H
#define EVYRSTAMPREPORT_H

#include "evyrstamp.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <cstdio>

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

    /// A document of command's run, written to stream.
    EVyrStampReport(const QString &command, std::FILE *stream)
        : m_command(command)
        , m_stream(stream)
    { }

    /// Writes entry as the document's next partner.
    void add(const Entry &entry) { addSerialized(serialized(entry)); }
    /// An entry as add() writes it, made where it is known, written later in its turn (a
    /// batch's partners finish out of the list's order).
    static QByteArray serialized(const Entry &entry);
    void addSerialized(const QByteArray &partner);
    /// A refusal or usage error of the whole run: the document's "error" object.
    void setError(int code, const QString &message)
    {
        m_error =
            QJsonObject {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    }
    /// Ends the document with the run's exit status (and its error, where set).
    void finish(int exitStatus);

    /// The agent data of a bundle read back through the module, per language, with each
    /// agent file's seal state.
    static QJsonArray readBack(const QString &bundle);

private:
    void write(const QByteArray &bytes);

    QString m_command;
    std::FILE *m_stream;
    int m_written = 0; ///< partners written so far
    bool m_begun = false;
    QJsonObject m_error;
};

#endif // EVYRSTAMPREPORT_H
