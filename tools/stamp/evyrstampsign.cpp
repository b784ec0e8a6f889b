#include "evyrstampsign.h"

#include "evyrstampnotary.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>

QVector<QStringList> EVyrStampSign::commands(const QString &bundle, const QString &identity,
                                             bool keepRequirements)
{
    QStringList signing {QStringLiteral("--force"), QStringLiteral("--sign"), identity,
                         keepRequirements
                             ? QStringLiteral("--preserve-metadata=identifier,"
                                              "entitlements,requirements,flags,runtime")
                             : QStringLiteral("--preserve-metadata=identifier,"
                                              "entitlements,flags,runtime")};
    if (identity != adHoc())
        signing << QStringLiteral("--timestamp");
    signing << bundle;
    return {
        signing,
        {QStringLiteral("--verify"), QStringLiteral("--strict"), QStringLiteral("--deep"), bundle}};
}

QString EVyrStampSign::teamOf(const QString &identity)
{
    // "Developer ID Application: Name (TEAMID)": the team is the ten letters and digits at the
    // end, in parentheses.
    static const QRegularExpression team(QStringLiteral("\\(([A-Z0-9]{10})\\)\\s*$"));
    return team.match(identity).captured(1);
}

QString EVyrStampSign::signerTeam(const QString &bundle)
{
    // codesign -d writes what it shows to standard error; "TeamIdentifier=not set" for an ad
    // hoc signature.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("codesign"),
                  {QStringLiteral("-d"), QStringLiteral("--verbose=2"), bundle});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        return QString();
    }
    static const QRegularExpression team(QStringLiteral("^TeamIdentifier=([A-Z0-9]{10})$"),
                                         QRegularExpression::MultilineOption);
    return team.match(QString::fromUtf8(process.readAll())).captured(1);
}

QStringList EVyrStampSign::commandLines(const QString &bundle, const QString &identity)
{
    QStringList lines;
    for (const QStringList &arguments : commands(bundle, identity)) {
        QStringList words {QStringLiteral("codesign")};
        for (const QString &argument : arguments)
            words << shellQuoted(argument);
        lines << words.join(QLatin1Char(' '));
    }
    return lines;
}

bool EVyrStampSign::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("codesign")).isEmpty();
}

bool EVyrStampSign::runStep(const char *step, const QString &program, const QStringList &arguments,
                            QTextStream &out, QString *error, QByteArray *output, int *status,
                            QByteArray *said)
{
    QStringList words {program};
    for (const QString &argument : arguments)
        words << shellQuoted(argument);
    const QString line = words.join(QLatin1Char(' '));
    out << step << ": " << line << '\n';
    out.flush();
    QProcess process;
    // With said, its standard error is kept there too, and then passed on.
    process.setProcessChannelMode(said ? QProcess::SeparateChannels
                                       : QProcess::ForwardedErrorChannel);
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    const bool ran = process.waitForFinished(-1);
    if (output)
        *output = process.readAllStandardOutput();
    if (said) {
        *said = process.readAllStandardError();
        std::fwrite(said->constData(), 1, size_t(said->size()), stderr);
        std::fflush(stderr);
    }
    const bool exited = ran && process.exitStatus() == QProcess::NormalExit;
    if (status)
        *status = exited ? process.exitCode() : -1;
    if (!exited || process.exitCode() != 0) {
        *error = line
            + (ran && process.exitStatus() == QProcess::NormalExit
                   ? QLatin1String(" failed with exit status ")
                       + QString::number(process.exitCode())
                   : QLatin1String(" could not run: ") + process.errorString());
        return false;
    }
    return true;
}

bool EVyrStampSign::sign(const QString &bundle, const QString &identity, QTextStream &out,
                         QString *error, int *exitStatus)
{
    // The app's own designated requirement names its signer: kept only when the new identity
    // is of the same team, else codesign makes the new identity's own (a kept one would fail
    // the verification with "does not satisfy its designated Requirement").
    const QString team = identity == adHoc() ? QString() : teamOf(identity);
    const bool sameTeam = !team.isEmpty() && signerTeam(bundle) == team;
    int status = 0;
    for (const QStringList &arguments : commands(bundle, identity, sameTeam)) {
        if (!runStep("sign", QStringLiteral("codesign"), arguments, out, error, nullptr, &status))
            break;
    }
    if (exitStatus)
        *exitStatus = status;
    return status == 0;
}

bool EVyrStampSign::notarize(const QString &bundle, const Shipping &shipping, QTextStream &out,
                             EVyrBuildRecord *record, QString *error, const Turn &turn)
{
    // The archive the notary service takes, beside the bundle, removed afterwards; none for
    // a submission made before, which is waited on.
    const QString archive = bundle + QLatin1String(".notarize.zip");
    const bool resumed = record->notaryStatus == EVyrStampNotary::inProgress()
        && !record->notarySubmission.isEmpty();
    if (!resumed)
        record->notarySubmission.clear();
    const bool done = (resumed
                       || runStep("notarize", QStringLiteral("ditto"),
                                  {QStringLiteral("-c"), QStringLiteral("-k"),
                                   QStringLiteral("--keepParent"), bundle, archive},
                                  out, error))
        && EVyrStampNotary::notarize(archive, shipping, out, turn, &record->notarySubmission,
                                     &record->notaryStatus, error)
        && runStep("notarize", QStringLiteral("xcrun"),
                   {QStringLiteral("stapler"), QStringLiteral("staple"), bundle}, out, error);
    QFile::remove(archive);
    record->stapled = done;
    return done;
}

bool EVyrStampSign::ship(const QString &bundle, const Shipping &shipping, QTextStream &out,
                         EVyrBuildRecord *record, QString *error, int *signStatus, const Turn &turn)
{
    const bool resumed = record->notaryStatus == EVyrStampNotary::inProgress();
    if (!shipping.identity.isEmpty() && !resumed) {
        if (!sign(bundle, shipping.identity, out, error, signStatus))
            return false;
        record->signIdentity = shipping.identity;
        record->signVerdict = QStringLiteral("ok");
    }
    if (!shipping.profile.isEmpty() && !notarize(bundle, shipping, out, record, error, turn))
        return false;
    if (!shipping.dmg)
        return true;
    // The disk image beside the bundle, signed and notarized itself as Apple asks of a
    // distributed disk image; one half made goes.
    const QFileInfo info(bundle);
    const QString dmg =
        info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(".dmg");
    QStringList signing = commands(dmg, shipping.identity).constFirst();
    // (A disk image has no metadata of an app to keep.)
    signing.erase(std::remove_if(signing.begin(), signing.end(),
                                 [](const QString &argument) {
                                     return argument.startsWith(
                                         QLatin1String("--preserve-metadata="));
                                 }),
                  signing.end());
    QString id;
    QString status;
    const bool made = makeDiskImage(bundle, dmg, out, error)
        && (shipping.identity.isEmpty()
            || runStep("dmg", QStringLiteral("codesign"), signing, out, error))
        && (shipping.profile.isEmpty()
            || (EVyrStampNotary::notarize(dmg, shipping, out,
                                          Turn {turn.work, turn.submissions, {}, turn.logPath}, &id,
                                          &status, error)
                && runStep("dmg", QStringLiteral("xcrun"),
                           {QStringLiteral("stapler"), QStringLiteral("staple"), dmg}, out,
                           error)));
    QString digestError;
    const QString digest = made ? EVyrBuildRecord::fileDigest(dmg, &digestError) : QString();
    if (made && digest.isEmpty())
        *error = digestError;
    if (digest.isEmpty()) {
        QFile::remove(dmg);
        return false;
    }
    record->diskImage = dmg;
    record->diskImageDigest = digest;
    return true;
}

bool EVyrStampSign::makeDiskImage(const QString &bundle, const QString &dmg, QTextStream &out,
                                  QString *error)
{
    const QStringList arguments {QStringLiteral("create"),
                                 QStringLiteral("-volname"),
                                 QFileInfo(bundle).completeBaseName(),
                                 QStringLiteral("-srcfolder"),
                                 bundle,
                                 QStringLiteral("-ov"),
                                 QStringLiteral("-format"),
                                 QStringLiteral("UDZO"),
                                 dmg};
    // hdiutil fails now and then with "Resource busy" on a busy machine (a CI runner): tried
    // again up to four times, after 1, 2, 4 and 8 seconds. Any other failure is said at once.
    for (int attempt = 0;; ++attempt) {
        QByteArray said;
        if (runStep("dmg", QStringLiteral("hdiutil"), arguments, out, error, nullptr, nullptr,
                    &said))
            return true;
        if (attempt == 4 || !said.contains("Resource busy"))
            return false;
        out << "dmg: hdiutil: resource busy; trying again in " << (1 << attempt) << " s\n";
        out.flush();
        QThread::sleep(1UL << attempt);
    }
}

QString EVyrStampSign::refusal(const Shipping &shipping)
{
    if (!shipping.profile.isEmpty() && shipping.identity.isEmpty())
        return QStringLiteral("--notarize needs --sign IDENTITY: the notary service takes signed "
                              "apps only");
    if (!shipping.profile.isEmpty() && shipping.identity == adHoc())
        return QStringLiteral("--notarize with the ad-hoc identity \"-\": the notary service "
                              "rejects ad-hoc signatures; sign with a Developer ID Application "
                              "identity");
    if (!shipping.keychain.isEmpty() && shipping.profile.isEmpty())
        return QStringLiteral("--keychain is the notary's keychain: give it with --notarize");
    return QString();
}

QStringList EVyrStampSign::missing(bool notarizing, bool imaging)
{
    QStringList programs;
    if (notarizing)
        programs << QStringLiteral("ditto") << QStringLiteral("xcrun");
    if (imaging)
        programs << QStringLiteral("hdiutil");
    QStringList absent;
    for (const QString &program : std::as_const(programs)) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            absent << program;
    }
    return absent;
}

QString EVyrStampSign::shellQuoted(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    return QLatin1Char('\'') + QString(text).replace(QLatin1String("'"), QLatin1String("'\\''"))
        + QLatin1Char('\'');
}
