/*
    Notarizing one file (an app's archive, a disk image) with xcrun notarytool, so that many
    are in flight at once: the file is submitted without waiting (notarytool submit gives the
    submission's id, kept at once in the build record), then its answer is waited for
    (notarytool wait, and notarytool info where wait says nothing it can read). Only an
    "Accepted" answer passes; a refusal says what the service's log says. A service that is
    busy or limits the rate is asked again, after a growing pause.
*/
#ifndef EVYRSTAMPNOTARY_H
#define EVYRSTAMPNOTARY_H

#include "evyrstampsign.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>

class EVyrStampNotary
{
public:
    /// Submissions in flight at once where --notary-jobs does not say.
    static constexpr int defaultInFlight = 16;

    /// The status of a submission the service has not answered yet, as notarytool says it.
    static QString inProgress() { return QStringLiteral("In Progress"); }

    /// Whether id is a submission id as the service gives one: a UUID, 8-4-4-4-12 hex digits.
    /// Nothing else goes into a notarytool command line or a build record.
    static bool isSubmissionId(const QString &id);

    /// Submits file and waits for the service's answer. With *id not empty, waits on that
    /// submission instead (one made before, by a run that did not live to see its answer).
    /// id and status get the submission's id and its answer. False, with the command that
    /// failed or the answer and its log, in error.
    static bool notarize(const QString &file, const EVyrStampSign::Shipping &shipping,
                         QTextStream &out, const EVyrStampSign::Turn &turn, QString *id,
                         QString *status, QString *error);

    /// Whether what notarytool said means the service is busy or limits the rate (HTTP 429,
    /// 503 and the like), so that asking again later can pass.
    static bool busy(const QByteArray &said);
    /// The notary account's words of a notarytool command line.
    static QStringList account(const EVyrStampSign::Shipping &shipping);
    /// The same, with the answer asked for as JSON.
    static QStringList accountJson(const EVyrStampSign::Shipping &shipping)
    {
        return account(shipping) << QStringLiteral("--output-format") << QStringLiteral("json");
    }
};

#endif // EVYRSTAMPNOTARY_H
