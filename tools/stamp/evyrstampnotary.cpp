#include "evyrstampnotary.h"

#include "evyrsafewrite.h"
#include "evyrtesthook.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

namespace {

// How often a busy service is asked again, and the first pause (doubled each time).
constexpr int retries = 5;
constexpr unsigned long firstPauseMs = 5000;

// Runs xcrun notarytool with words, asking again while the service is busy. False, with
// the reason, when it fails otherwise or stays busy.
bool notarytool(const QStringList &words, QTextStream &out, QString *error, QByteArray *output)
{
    for (int attempt = 0;; ++attempt) {
        QByteArray said;
        int status = -1;
        if (EVyrStampSign::runStep("notarize", QStringLiteral("xcrun"),
                                   QStringList {QStringLiteral("notarytool")} + words, out, error,
                                   output, &status, &said))
            return true;
        if (attempt == retries || status < 0 || !EVyrStampNotary::busy(said + *output))
            return false;
        // (The tests' build pauses a hundredth as long.)
        const unsigned long pause =
            (firstPauseMs << attempt) / (EVyrTestHook::failsAt("pause") ? 100 : 1);
        out << "notarize: the notary service is busy; asking again in " << pause / 1000.0 << " s\n";
        QThread::msleep(pause);
    }
}

QJsonObject answerOf(const QByteArray &output)
{
    return QJsonDocument::fromJson(output).object();
}

// Submits the file at path (its argument form) for notarize(): id gets the submission's id,
// handed on to turn.submitted. idForm says what an id looks like.
bool submit(const QString &path, const EVyrStampSign::Shipping &shipping, QTextStream &out,
            const EVyrStampSign::Turn &turn, const QString &idForm, QString *id, QString *error,
            QByteArray *output)
{
    bool done = notarytool(QStringList {QStringLiteral("submit"), path}
                               + EVyrStampNotary::accountJson(shipping),
                           out, error, output);
    const QString answered =
        done ? answerOf(*output).value(QLatin1String("id")).toString() : QString();
    if (done && !EVyrStampNotary::isSubmissionId(answered)) {
        *error = path
            + (answered.isEmpty() ? QLatin1String(": xcrun notarytool submit gave no submission id")
                                  : QLatin1String(": xcrun notarytool submit gave \"") + answered
                       + QLatin1String("\", which is not ") + idForm)
            + QLatin1String("; see its output above");
        done = false;
    }
    *id = done ? answered : QString();
    return done && (!turn.submitted || turn.submitted(*id, error));
}

// The service's answer for submission id, read once it has one: asked again, after a growing
// pause, while it is "In Progress"; empty where nothing could be read. done becomes false
// where it never answers or notarytool fails.
QString answerFor(const QString &file, const EVyrStampSign::Shipping &shipping, QTextStream &out,
                  const QString *id, bool *waiting, QString *error, QByteArray *output)
{
    bool &done = *waiting;
    QString answer = done ? EVyrStampNotary::inProgress() : QString();
    // "In Progress" is no answer yet: asked again, after a growing pause.
    for (int attempt = 0; done && answer == EVyrStampNotary::inProgress(); ++attempt) {
        if (attempt == retries) {
            *error = file
                + QLatin1String(": the notary service has not answered for "
                                "submission ")
                + *id;
            done = false;
            break;
        }
        if (attempt > 0)
            QThread::msleep((firstPauseMs << (attempt - 1))
                            / (EVyrTestHook::failsAt("pause") ? 100 : 1));
        done = notarytool(QStringList {QStringLiteral("wait"), *id}
                              + EVyrStampNotary::accountJson(shipping),
                          out, error, output);
        answer = done ? answerOf(*output).value(QLatin1String("status")).toString() : QString();
        if (done && answer.isEmpty()
            && notarytool(QStringList {QStringLiteral("info"), *id}
                              + EVyrStampNotary::accountJson(shipping),
                          out, error, output))
            answer = answerOf(*output).value(QLatin1String("status")).toString();
    }
    return answer;
}

// What error says of a submission the service did not accept, its log added (and kept at
// turn.logPath where one is given).
void addLog(const EVyrStampSign::Shipping &shipping, QTextStream &out,
            const EVyrStampSign::Turn &turn, const QString *id, QString *error, QByteArray *output)
{
    QString logError;
    if (notarytool(QStringList {QStringLiteral("log"), *id} + EVyrStampNotary::account(shipping),
                   out, &logError, output)) {
        // Kept whole beside the output, where the run says.
        if (!turn.logPath.isEmpty()) {
            EVyrSafeWrite log(turn.logPath);
            if (log.prepare(*output, &logError) && log.commit(&logError))
                *error += QLatin1String("; its log is saved at ") + turn.logPath;
        }
        *error += QLatin1String("; its log: ") + QString::fromUtf8(output->left(4000)).simplified();
    } else
        *error += QLatin1String("; see xcrun notarytool log ") + *id;
}

} // namespace

QStringList EVyrStampNotary::account(const EVyrStampSign::Shipping &shipping)
{
    QStringList words {QStringLiteral("--keychain-profile"), shipping.profile};
    if (!shipping.keychain.isEmpty())
        words << QStringLiteral("--keychain") << shipping.keychain;
    return words;
}

bool EVyrStampNotary::isSubmissionId(const QString &id)
{
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return form.match(id).hasMatch();
}

bool EVyrStampNotary::busy(const QByteArray &said)
{
    static const QRegularExpression words(
        QStringLiteral("\\b(429|502|503|504)\\b|too many requests|rate.?limit|temporarily "
                       "unavailable|service unavailable|try again later"),
        QRegularExpression::CaseInsensitiveOption);
    return words.match(QString::fromUtf8(said)).hasMatch();
}

bool EVyrStampNotary::notarize(const QString &file, const EVyrStampSign::Shipping &shipping,
                               QTextStream &out, const EVyrStampSign::Turn &turn, QString *id,
                               QString *status, QString *error)
{
    // The machine's slot goes to another partner while this one's submission is in flight.
    if (turn.work)
        turn.work->giveBack();
    bool done = true;
    const QString path = EVyrStampSign::argumentPath(file);
    const QString idForm = QStringLiteral("a notary submission id (a UUID, 8-4-4-4-12 hex digits)");
    if (!id->isEmpty() && !isSubmissionId(*id)) {
        // A record's, from an earlier run: never handed to notarytool.
        *error = path + QLatin1String(": the build record's submission \"") + *id
            + QLatin1String("\" is not ") + idForm
            + QLatin1String("; remove the partner's folder and make it again");
        id->clear();
        status->clear();
        done = false;
    }
    if (done) {
        EVyrStampSlots::Held inFlight(turn.submissions);
        QByteArray output;
        if (id->isEmpty())
            done = submit(path, shipping, out, turn, idForm, id, error, &output);
        // notarytool wait exits when the service has answered; info says the answer again
        // where wait's words cannot be read. Until an answer is read, the submission stays in
        // progress, and a rerun can wait on it.
        if (done)
            *status = inProgress();
        const QString answer = answerFor(file, shipping, out, id, &done, error, &output);
        if (done && answer.isEmpty()) {
            *error = file
                + QLatin1String(": the notary service answered nothing it could read "
                                "for submission ")
                + *id;
            done = false;
        } else if (done && answer != QLatin1String("Accepted")) {
            *status = answer;
            *error = file + QLatin1String(": the notary service answered ") + answer
                + QLatin1String(" for submission ") + *id;
            addLog(shipping, out, turn, id, error, &output);
            done = false;
        } else if (done) {
            *status = answer;
        }
    }
    if (turn.work)
        turn.work->take();
    return done;
}
