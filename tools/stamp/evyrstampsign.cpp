/*
 * Signs a bundle, has it notarized and stapled, and packs it in a disk image that goes through the
 * same steps. ship drives the whole path in that order, since each step covers the bytes the step
 * before it left. The build record carries the state between runs: a notary status still in
 * progress makes a later ship skip the signing and wait on the submission already made. Signing,
 * archiving, stapling and imaging go through runStep, which prints the command line first and
 * turns a failure into an error text. The remaining functions check the options and tools
 * beforehand and make paths and arguments fit for a command line.
 */
#include "evyrstampsign.h"

#include "evyrstampnested.h"
#include "evyrstampnotary.h"
#include "evyrterminaltext.h"
#include "evyrtesthook.h"

#include <QDir>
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

// The signing command comes first and the verifying one second, and callers depend on it: sign
// runs both, while signNested and ship take constFirst to sign only.
QVector<QStringList> EVyrStampSign::commands(const QString &bundle, const QString &identity,
                                             bool keepRequirements, const QString &keychain)
{
    QStringList signing {QStringLiteral("--force"), QStringLiteral("--sign"), identity,
                         keepRequirements
                             ? QStringLiteral("--preserve-metadata=identifier,"
                                              "entitlements,requirements,flags,runtime")
                             : QStringLiteral("--preserve-metadata=identifier,"
                                              "entitlements,flags,runtime")};
    // A timestamp vouches for when a certificate was used, and an ad hoc signature has no
    // certificate.
    if (identity != adHoc())
        signing << QStringLiteral("--timestamp");
    // The identity is looked for in that keychain only (a CI job's temporary one).
    if (identity != adHoc() && !keychain.isEmpty())
        signing << QStringLiteral("--keychain") << keychain;
    // After "--", which ends codesign's options, and absolute.
    const QString path = argumentPath(bundle);
    signing << QStringLiteral("--") << path;
    // --deep stands in the verification only. Signing treats one item at a time, as signNested
    // signs inner code with commands of its own.
    return {signing,
            {QStringLiteral("--verify"), QStringLiteral("--strict"), QStringLiteral("--deep"),
             QStringLiteral("--"), path}};
}

QString EVyrStampSign::teamOf(const QString &identity)
{
    // "Developer ID Application: Name (TEAMID)": the team is the ten letters and digits at the
    // end, in parentheses.
    static const QRegularExpression team(QStringLiteral("\\(([A-Z0-9]{10})\\)\\s*$"));
    // "Name (AB12CD34EF)" gives "AB12CD34EF". An identity without that ending, such as a
    // certificate hash, gives an empty string, which sign treats as a team not known to match.
    return team.match(identity).captured(1);
}

// An empty result stands for every case without a known team: codesign absent, failing or slower
// than 60 s, an unsigned bundle, or an ad hoc one. The caller then signs the nested code again,
// which is the choice that needs no knowledge of the old signer.
QString EVyrStampSign::signerTeam(const QString &bundle)
{
    // codesign -d writes what it shows to standard error; "TeamIdentifier=not set" for an ad
    // hoc signature.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("codesign"),
                  {QStringLiteral("-d"), QStringLiteral("--verbose=2"), QStringLiteral("--"),
                   argumentPath(bundle)});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        return QString();
    }
    static const QRegularExpression team(QStringLiteral("^TeamIdentifier=([A-Z0-9]{10})$"),
                                         QRegularExpression::MultilineOption);
    return team.match(QString::fromUtf8(process.readAll())).captured(1);
}

// The lines are for a person to paste into a shell, so each argument is quoted here; sign passes
// the same lists to the process unquoted.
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

// error must not be null. output, status and said may be: a null output sends the tool's standard
// output to the null device, which keeps it from mixing with the run's own lines.
bool EVyrStampSign::runStep(const char *step, const QString &program, const QStringList &arguments,
                            QTextStream &out, QString *error, QByteArray *output, int *status,
                            QByteArray *said)
{
    QStringList words {program};
    for (const QString &argument : arguments)
        words << shellQuoted(argument);
    const QString line = words.join(QLatin1Char(' '));
    out << step << ": " << line << '\n';
    // Without the flush, the tool's forwarded messages could appear ahead of the line that names
    // the command.
    out.flush();
    QProcess process;
    // With said, its standard error is kept there too, and then passed on.
    process.setProcessChannelMode(said ? QProcess::SeparateChannels
                                       : QProcess::ForwardedErrorChannel);
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // No time limit, unlike the probing calls: signing or packing a large bundle takes as long as
    // it takes. A program that cannot start ends the wait at once with false.
    const bool ran = process.waitForFinished(-1);
    if (output)
        *output = process.readAllStandardOutput();
    if (said) {
        // Passed on as every line is: a tool echoes the paths it was given.
        *said = process.readAllStandardError();
        const QByteArray shown = EVyrTerminalText::escapedLines(QString::fromUtf8(*said)).toUtf8();
        std::fwrite(shown.constData(), 1, size_t(shown.size()), stderr);
        std::fflush(stderr);
    }
    const bool exited = ran && process.exitStatus() == QProcess::NormalExit;
    // -1 stands for a program that did not start or that crashed. A failing step therefore always
    // leaves a status other than 0, which sign relies on.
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
                         QString *error, int *exitStatus, const QString &keychain)
{
    // The app's own designated requirement names its signer: kept only when the new identity
    // is of the same team, else codesign makes the new identity's own (a kept one would fail
    // the verification with "does not satisfy its designated Requirement").
    const QString team = identity == adHoc() ? QString() : teamOf(identity);
    // The team has to be read before anything is signed, because --force replaces the very
    // signature it is read from. An empty team never counts as the same, or two unknown ones would
    // match.
    const bool sameTeam = !team.isEmpty() && signerTeam(bundle) == team;
    int status = 0;
    // The nested code goes first, as the app's own signature covers it: signing an inner item
    // afterwards would break the outer seal.
    if (!sameTeam && !signNested(bundle, identity, keychain, out, error, &status)) {
        if (exitStatus)
            *exitStatus = status;
        return false;
    }
    // A failed signing stops the loop before the verification, so status holds the exit code of
    // the step that failed, or 0 when both went through.
    for (const QStringList &arguments : commands(bundle, identity, sameTeam, keychain)) {
        if (!runStep("sign", QStringLiteral("codesign"), arguments, out, error, nullptr, &status))
            break;
    }
    if (exitStatus)
        *exitStatus = status;
    return status == 0;
}

bool EVyrStampSign::signNested(const QString &bundle, const QString &identity,
                               const QString &keychain, QTextStream &out, QString *error,
                               int *status)
{
    // Under the hardened runtime's library validation an app loads only code of its own team:
    // signed by another team than the nested code's, every framework, plug-in, helper and XPC
    // service is signed again with the new identity, inside out, before the app. Only an
    // identity known to be of the app's own team (its name says it) leaves them as they are.
    QStringList nested;
    // No command has run when the listing fails, so there is no exit code to pass on and -1 takes
    // its place.
    if (!EVyrStampNested::codeInside(bundle, &nested, error)) {
        *status = -1;
        return false;
    }
    if (nested.isEmpty())
        return true;
    out << "sign: " << nested.size()
        << " nested code items signed again with this identity, inside out (the identity is "
           "not known to be of the team that signed the app)\n";
    // The list is worked through in the order codeInside gives, and that order must put inner code
    // before what contains it. One failure ends it, with the items already done keeping their new
    // signature. They are not verified singly; the app's --deep verification covers them.
    for (const QString &code : std::as_const(nested)) {
        if (!runStep("sign", QStringLiteral("codesign"),
                     commands(code, identity, false, keychain).constFirst(), out, error, nullptr,
                     status))
            return false;
    }
    return true;
}

bool EVyrStampSign::notarize(const QString &bundle, const Shipping &shipping, QTextStream &out,
                             EVyrBuildRecord *record, QString *error, const Turn &turn)
{
    // The archive the notary service takes, beside the bundle, removed afterwards; none for
    // a submission made before, which is waited on.
    const QString app = argumentPath(bundle);
    const QString archive = app + QLatin1String(".notarize.zip");
    // Both are needed to resume: the status says that a submission is open and the id says which.
    // With the status alone, a new archive is made and submitted.
    const bool resumed = record->notaryStatus == EVyrStampNotary::inProgress()
        && !record->notarySubmission.isEmpty();
    // An id left from a finished or failed attempt must not reach the notary call, which would
    // take it for a submission to wait on.
    if (!resumed)
        record->notarySubmission.clear();
    // The chain stops at the first failure. Stapling has to be last, since the ticket exists only
    // once the service has accepted the app. A resumed run skips ditto, so no file lies at the
    // archive's path then.
    const bool done = (resumed
                       || runStep("notarize", QStringLiteral("ditto"),
                                  {QStringLiteral("-c"), QStringLiteral("-k"),
                                   QStringLiteral("--keepParent"), app, archive},
                                  out, error))
        && EVyrStampNotary::notarize(archive, shipping, out, turn, &record->notarySubmission,
                                     &record->notaryStatus, error)
        && runStep("notarize", QStringLiteral("xcrun"),
                   {QStringLiteral("stapler"), QStringLiteral("staple"), app}, out, error);
    // Removed after a failure too; when resuming there is none, and removing a file that does not
    // exist does no harm.
    QFile::remove(archive);
    record->stapled = done;
    return done;
}

bool EVyrStampSign::ship(const QString &bundle, const Shipping &shipping, QTextStream &out,
                         EVyrBuildRecord *record, QString *error, int *signStatus, const Turn &turn)
{
    const bool resumed = record->notaryStatus == EVyrStampNotary::inProgress();
    // Signing again would change the code that the open submission covers, and the ticket would no
    // longer fit the app.
    if (!shipping.identity.isEmpty() && !resumed) {
        if (!sign(bundle, shipping.identity, out, error, signStatus, shipping.keychain))
            return false;
        // Set only after the signing and its verification went through, so a failed run does not
        // claim an identity in the record.
        record->signIdentity = shipping.identity;
        record->signVerdict = QStringLiteral("ok");
    }
    // The app is stapled before it is packed, so that the copy inside the image carries its ticket
    // as well.
    if (!shipping.profile.isEmpty() && !notarize(bundle, shipping, out, record, error, turn))
        return false;
    if (!shipping.dmg)
        return true;
    // The disk image beside the bundle, signed and notarized itself as Apple asks of a
    // distributed disk image; one half made goes.
    const QFileInfo info(argumentPath(bundle));
    const QString dmg =
        info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(".dmg");
    // Made even when the identity is empty, but run only when there is one.
    QStringList signing = commands(dmg, shipping.identity, false, shipping.keychain).constFirst();
    // (A disk image has no metadata of an app to keep.)
    signing.erase(std::remove_if(signing.begin(), signing.end(),
                                 [](const QString &argument) {
                                     return argument.startsWith(
                                         QLatin1String("--preserve-metadata="));
                                 }),
                  signing.end());
    // The image's submission id and status stay in locals: the record's fields belong to the app,
    // and a later run would resume from them.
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
    // Taken last because signing and stapling both rewrite the image; a digest made earlier would
    // fail the comparison that verifying makes with the record.
    const QString digest = made ? EVyrBuildRecord::fileDigest(dmg, &digestError) : QString();
    if (made && digest.isEmpty())
        *error = digestError;
    // An empty digest covers both a step that failed and an image that could not be read. The
    // record gets no disk image in either case.
    if (digest.isEmpty()) {
        QFile::remove(dmg);
        return false;
    }
    record->diskImage = dmg;
    record->diskImageDigest = digest;
    return true;
}

// -ov lets hdiutil replace an image left by an earlier run or by a busy attempt. Only the standard
// error is collected, as that is where the retry looks for the busy message; it is still passed on
// to the user.
bool EVyrStampSign::makeDiskImage(const QString &bundle, const QString &dmg, QTextStream &out,
                                  QString *error)
{
    const QStringList arguments {QStringLiteral("create"),
                                 QStringLiteral("-volname"),
                                 QFileInfo(bundle).completeBaseName(),
                                 QStringLiteral("-srcfolder"),
                                 argumentPath(bundle),
                                 QStringLiteral("-ov"),
                                 QStringLiteral("-format"),
                                 QStringLiteral("UDZO"),
                                 argumentPath(dmg)};
    return hdiutilWhileBusy(
        [&](QByteArray *said) {
            return runStep("dmg", QStringLiteral("hdiutil"), arguments, out, error, nullptr,
                           nullptr, said);
        },
        error,
        [&](double pause, double total, double waited) {
            out << "dmg: hdiutil: resource busy; trying again in " << pause << " s (for up to "
                << total << " s in all, " << waited << " s so far)\n";
            out.flush();
        });
}

// attempt must put the tool's words in said and its failure in error. Only "Resource busy" is
// worth another try; any other failure returns at once with the error attempt wrote.
bool EVyrStampSign::hdiutilWhileBusy(const std::function<bool(QByteArray *said)> &attempt,
                                     QString *error,
                                     const std::function<void(double, double, double)> &pausing)
{
    // Five pauses allow six attempts: 2 + 4 + 8 + 16 + 30 = 60 s of waiting, besides the time the
    // attempts themselves take. Under the test hook each is divided by 100, for 0.6 s in all.
    static const unsigned long pausesMs[] = {2000, 4000, 8000, 16000, 30000};
    const int retries = int(sizeof pausesMs / sizeof *pausesMs);
    const unsigned long divisor = EVyrTestHook::failsAt("pause") ? 100 : 1;
    unsigned long total = 0;
    for (const unsigned long pause : pausesMs)
        total += pause / divisor;
    unsigned long waited = 0;
    for (int tries = 0;; ++tries) {
        QByteArray said;
        if (attempt(&said))
            return true;
        if (!said.contains("Resource busy"))
            return false;
        // True after the sixth attempt, when tries is 5 and the table is used up; reading
        // pausesMs[5] would run past its end.
        if (tries == retries) {
            if (error)
                *error += QLatin1String("; hdiutil stayed busy, tried again for ")
                    + QString::number(total / 1000.0) + QLatin1String(" s");
            return false;
        }
        const unsigned long pause = pausesMs[tries] / divisor;
        // Called before the sleep, so waited leaves out the pause about to start: the first call
        // gets 2, 60 and 0, the second 4, 60 and 2.
        if (pausing)
            pausing(pause / 1000.0, total / 1000.0, waited / 1000.0);
        QThread::msleep(pause);
        waited += pause;
    }
}

// Looks at the options alone, so a bad combination can be refused before a bundle is touched. An
// empty string means there is nothing to refuse.
QString EVyrStampSign::refusal(const Shipping &shipping)
{
    if (!shipping.profile.isEmpty() && shipping.identity.isEmpty())
        return QStringLiteral("--notarize needs --sign IDENTITY: the notary service takes signed "
                              "apps only");
    if (!shipping.profile.isEmpty() && shipping.identity == adHoc())
        return QStringLiteral("--notarize with the ad-hoc identity \"-\": the notary service "
                              "rejects ad-hoc signatures; sign with a Developer ID Application "
                              "identity");
    // A keychain needs something to look up in it, either a profile or a named identity. With the
    // ad hoc identity alone, commands would leave --keychain out, so the option would have no
    // effect.
    if (!shipping.keychain.isEmpty() && shipping.profile.isEmpty()
        && (shipping.identity.isEmpty() || shipping.identity == adHoc()))
        return QStringLiteral("--keychain names the keychain of --sign's identity and of "
                              "--notarize's profile: give it with --sign IDENTITY or --notarize");
    return QString();
}

// codesign is not in the list; available answers for it. xcrun is needed for notarizing since it
// starts stapler.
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

// The cleaned path has no trailing slash, so a suffix added to it names a file beside the bundle
// and not one inside: "A.app/" in /work gives "/work/A.app", and the archive
// "/work/A.app.notarize.zip". A relative path is resolved against the current directory.
QString EVyrStampSign::argumentPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString EVyrStampSign::shellQuoted(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'. An empty argument does not match the plain
    // pattern and comes out as '', which keeps its place as a word.
    if (std::none_of(text.cbegin(), text.cend(), EVyrTerminalText::isControl))
        return QLatin1Char('\'') + QString(text).replace(QLatin1String("'"), QLatin1String("'\\''"))
            + QLatin1Char('\'');
    // What a terminal would act on, as $'...' with its UTF-8 bytes in \xHH escapes (which the
    // shells of macOS, bash 3.2 and zsh, read back), so that the line shown is the command.
    QString quoted = QStringLiteral("$'");
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A character outside the basic plane takes two QChars. Both halves are copied together,
        // since one alone has no valid UTF-8 form.
        const bool pair =
            c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair) {
            quoted += c;
            quoted += text.at(++i);
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('\'')) {
            quoted += QLatin1Char('\\') + c;
        } else if (EVyrTerminalText::isControl(c)) {
            // An escape character becomes \x1b, and a character of two UTF-8 bytes becomes two
            // escapes. Padding to two digits keeps a hex digit that follows from being read as
            // part of the escape. The cast to uchar is needed where char is signed, as a byte
            // above 0x7f would otherwise widen to a huge number.
            for (const char byte : QString(c).toUtf8())
                quoted += QStringLiteral("\\x%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0'));
        } else {
            quoted += c;
        }
    }
    return quoted + QLatin1Char('\'');
}
