/*
 * Drives the macOS command-line tools that sign, notarize and package a bundle, each as a child
 * process. The codesign arguments come from commands() alone: sign() runs them and commandLines()
 * prints them, so what is shown and what is run cannot drift apart. Every tool is started through
 * run(), which echoes the command, waits for it and fills error on failure, and a sequence stops
 * at its first failing step. The order for a caller is sign, notarize, then disk image, since
 * stapling changes the bundle that the image copies.
 */
#include "evyrstampsign.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

QVector<QStringList> EVyrStampSign::commands(const QString &bundle, const QString &identity)
{
    // Without --force codesign refuses a bundle that already has a signature. The preserved
    // metadata is taken from that old signature, so it must still be in place when this runs.
    QStringList signing {QStringLiteral("--force"), QStringLiteral("--sign"), identity,
                         QStringLiteral("--preserve-metadata=identifier,entitlements,"
                                        "requirements,flags,runtime")};
    if (identity != adHoc())
        signing << QStringLiteral("--timestamp");
    signing << bundle;
    // Only the verification goes deep: the signing leaves nested code with the signatures it has,
    // and this step checks them along with the bundle's own.
    return {
        signing,
        {QStringLiteral("--verify"), QStringLiteral("--strict"), QStringLiteral("--deep"), bundle}};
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

namespace {

// Runs program (found on PATH) with arguments, showing the command line as step: first.
bool run(const char *step, const QString &program, const QStringList &arguments, QTextStream &out,
         QString *error)
{
    // The quoted words are for display only. QProcess gets the raw list and no shell is involved,
    // so quotes there would become part of the arguments.
    QStringList words {program};
    for (const QString &argument : arguments)
        words << EVyrStampSign::shellQuoted(argument);
    const QString line = words.join(QLatin1Char(' '));
    out << step << ": " << line << '\n';
    // Flushed before the start, so the command line appears ahead of whatever the tool writes to
    // the error channel.
    out.flush();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // No time limit: the default of 30 seconds would cut off notarytool, which waits for the
    // service's verdict.
    const bool ran = process.waitForFinished(-1);
    // A tool that ends with 1 gives "failed with exit status 1"; one that never started or crashed
    // has no usable exit code and gives errorString() instead.
    if (!ran || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = line
            + (ran && process.exitStatus() == QProcess::NormalExit
                   ? QLatin1String(" failed with exit status ")
                       + QString::number(process.exitCode())
                   : QLatin1String(" could not run: ") + process.errorString());
        return false;
    }
    return true;
}

} // namespace

bool EVyrStampSign::sign(const QString &bundle, const QString &identity, QTextStream &out,
                         QString *error)
{
    for (const QStringList &arguments : commands(bundle, identity)) {
        if (!run("sign", QStringLiteral("codesign"), arguments, out, error))
            return false;
    }
    return true;
}

bool EVyrStampSign::notarize(const QString &bundle, const QString &profile, QTextStream &out,
                             QString *error)
{
    // The archive the notary service takes, beside the bundle, removed afterwards.
    const QString archive = bundle + QLatin1String(".notarize.zip");
    // Each step needs the one before, which the && chain ensures. The zip is what gets submitted,
    // but the ticket is stapled to the bundle, as a zip cannot carry one.
    const bool done = run("notarize", QStringLiteral("ditto"),
                          {QStringLiteral("-c"), QStringLiteral("-k"),
                           QStringLiteral("--keepParent"), bundle, archive},
                          out, error)
        && run("notarize", QStringLiteral("xcrun"),
               {QStringLiteral("notarytool"), QStringLiteral("submit"), archive,
                QStringLiteral("--keychain-profile"), profile, QStringLiteral("--wait")},
               out, error)
        && run("notarize", QStringLiteral("xcrun"),
               {QStringLiteral("stapler"), QStringLiteral("staple"), bundle}, out, error);
    // Reached after success and failure alike; if ditto left no archive, the remove simply fails
    // and is ignored.
    QFile::remove(archive);
    return done;
}

bool EVyrStampSign::makeDiskImage(const QString &bundle, const QString &dmg, QTextStream &out,
                                  QString *error)
{
    // The volume takes the bundle's name without its last suffix, "Foo 1.2.app" giving "Foo 1.2".
    // With -ov an image already at dmg is replaced.
    return run("dmg", QStringLiteral("hdiutil"),
               {QStringLiteral("create"), QStringLiteral("-volname"),
                QFileInfo(bundle).completeBaseName(), QStringLiteral("-srcfolder"), bundle,
                QStringLiteral("-ov"), QStringLiteral("-format"), QStringLiteral("UDZO"), dmg},
               out, error);
}

QStringList EVyrStampSign::missing(bool notarizing, bool imaging)
{
    // notarytool and stapler are started by xcrun, so only xcrun is looked up for them. codesign
    // is left to available().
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
    // The + requires at least one character, so an empty text falls through and becomes '', which
    // a shell keeps as an argument.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting reopened: it's becomes 'it'\''s'.
    return QLatin1Char('\'') + QString(text).replace(QLatin1String("'"), QLatin1String("'\\''"))
        + QLatin1Char('\'');
}
