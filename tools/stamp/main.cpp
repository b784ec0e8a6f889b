// evyr-stamp: writes a partner's agent data into a bundle (put), takes it out (rm), or makes
// one stamped copy of a bundle per partner (batch), each read back through the module.
#include "evyrbundle.h"
#include "evyrbundlecopy.h"
#include "evyrhostconfig.h"
#include "evyrstamp.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

enum ExitStatus { Done = 0, SomeFailed = 1, Failure = 2 };

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

int fail(const QString &message)
{
    QTextStream(stderr) << "evyr-stamp: " << message << '\n';
    return Failure;
}

// A path as a shell reads it back, for the commands shown.
QString shellQuoted(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    return QLatin1Char('\'') + QString(text).replace(QLatin1String("'"), QLatin1String("'\\''"))
        + QLatin1Char('\'');
}

// Changing a file breaks a bundle's signature: re-sign with --sign (macOS), or say how.
bool sign(const QString &bundle, const QString &identity)
{
    const QStringList arguments {QStringLiteral("--force"), QStringLiteral("--sign"), identity,
                                 bundle};
    if (identity.isEmpty()) {
        out() << "sign: the bundle's files changed, so it must be signed again before it ships:\n"
              << "  codesign --force --sign IDENTITY " << shellQuoted(bundle) << '\n';
        return true;
    }
    out() << "sign: codesign --force --sign " << shellQuoted(identity) << ' ' << shellQuoted(bundle)
          << '\n';
#ifdef Q_OS_MACOS
    out().flush();
    QProcess codesign;
    codesign.setProcessChannelMode(QProcess::ForwardedChannels);
    codesign.start(QStringLiteral("codesign"), arguments);
    if (!codesign.waitForFinished(-1) || codesign.exitStatus() != QProcess::NormalExit
        || codesign.exitCode() != 0) {
        QTextStream(stderr) << "evyr-stamp: codesign failed for " << bundle << '\n';
        return false;
    }
    return true;
#else
    Q_UNUSED(arguments)
    out() << "sign: codesign runs on macOS only; run the command above there\n";
    return true;
#endif
}

// Plans, shows or writes one bundle. Returns an exit status.
int stampBundle(const QString &bundle, const EVyrStamp::Agent *agent, const QStringList &removeKeys,
                const EVyrStamp::Options &options, const QString &identity, bool quiet)
{
    QString resources;
    QString error;
    if (!EVyrBundle::locate(bundle, EVyrBundle::BundleOnly, &resources, &error))
        return fail(error);
    QVector<EVyrStamp::FilePlan> plans;
    QStringList notes;
    const bool planned = agent
        ? EVyrStamp::planPut(resources, *agent, options, &plans, &notes, &error)
        : EVyrStamp::planRemove(resources, removeKeys, options, &plans, &error);
    if (!planned)
        return fail(error);
    for (const QString &note : std::as_const(notes))
        out() << note << '\n';
    for (const EVyrStamp::FilePlan &plan : std::as_const(plans)) {
        for (const QString &note : plan.notes)
            out() << plan.path << ": " << note << '\n';
    }
    if (options.dryRun) {
        out() << EVyrStamp::diff(plans);
        return Done;
    }
    if (!EVyrStamp::apply(resources, plans, options, &error))
        return fail(error);
    if (!quiet) {
        for (const EVyrStamp::FilePlan &plan : std::as_const(plans))
            out() << (plan.exists ? "stamped " : "created ") << plan.path << '\n';
    }
    return sign(bundle, identity) ? Done : Failure;
}

int batch(const QString &bundle, const QString &partnersPath, const QString &outDir,
          const EVyrStamp::Options &options, const QString &identity)
{
    QString error;
    QJsonObject document;
    if (!EVyrHostConfig::readObject(partnersPath, &document, &error))
        return fail(error);
    // Every partner is checked before any copy is made.
    QVector<EVyrStamp::Partner> partners;
    if (!EVyrStamp::parsePartners(document, &partners, &error))
        return fail(partnersPath + QLatin1String(": ") + error);
    QString resources;
    if (!EVyrBundle::locate(bundle, EVyrBundle::BundleOnly, &resources, &error))
        return fail(error);
    if (!QDir().mkpath(outDir))
        return fail(outDir + QLatin1String(": cannot make the folder"));

    const QString bundleName = QFileInfo(QDir::cleanPath(bundle)).fileName();
    int made = 0;
    int failed = 0;
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < partners.size(); ++i) {
        const EVyrStamp::Partner &partner = partners.at(i);
        QElapsedTimer timer;
        timer.start();
        const QString prefix =
            QStringLiteral("[%1/%2] %3: ")
                .arg(i + 1)
                .arg(partners.size())
                .arg(partner.name.isEmpty() ? QStringLiteral("(no name)") : partner.name);
        QString problem = partner.problem;
        const QString finalDir = outDir + QLatin1Char('/') + partner.name;
        const QString finalBundle = finalDir + QLatin1Char('/') + bundleName;
        bool cloned = false;
        if (problem.isEmpty() && QFileInfo::exists(finalBundle))
            problem = finalBundle + QLatin1String(" exists already; remove it first");
        if (problem.isEmpty()) {
            // Made beside its final place and moved there only when it reads back right, so
            // a failed partner leaves nothing behind.
            QDir().mkpath(finalDir);
            QTemporaryDir work(finalDir + QLatin1String("/.evyr-stamp-XXXXXX"));
            const QString copy = work.path() + QLatin1Char('/') + bundleName;
            QString copyResources;
            QVector<EVyrStamp::FilePlan> plans;
            QStringList notes;
            if (!work.isValid())
                problem = finalDir + QLatin1String(": cannot make a working folder");
            else if (!EVyrBundleCopy::copy(bundle, copy, &cloned, &problem)) {
            } else if (!EVyrBundle::locate(copy, EVyrBundle::BundleOnly, &copyResources, &problem)
                       || !EVyrStamp::planPut(copyResources, partner.agent, options, &plans, &notes,
                                              &problem)
                       || !EVyrStamp::apply(copyResources, plans, options, &problem)) {
            } else if (!QDir().rename(copy, finalBundle)) {
                problem = finalBundle + QLatin1String(": cannot move the stamped copy there");
            }
            if (!problem.isEmpty())
                QDir(finalDir).rmdir(QStringLiteral(".")); // only when empty
        }
        if (problem.isEmpty()) {
            ++made;
            out() << prefix << "ok, " << (cloned ? "cloned" : "copied") << " and stamped in "
                  << timer.elapsed() << " ms\n";
            if (!identity.isEmpty())
                sign(finalBundle, identity);
        } else {
            ++failed;
            QDir().rmdir(finalDir); // an empty partner folder goes too
            out() << prefix << "FAILED: " << problem << '\n';
        }
    }
    out() << "batch: " << made << " made, " << failed << " failed, in " << all.elapsed() << " ms\n";
    if (made > 0 && identity.isEmpty())
        out() << "sign: the copies' files changed, so each must be signed again before it ships:\n"
              << "  codesign --force --sign IDENTITY " << shellQuoted(outDir) << "/*/"
              << shellQuoted(bundleName) << '\n';
    return failed ? SomeFailed : Done;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("evyr-stamp"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a partner's agent entries into a bundle's InfoPlist.strings files, byte for byte\n"
        "where nothing changes, and reads the bundle back through the module.\n\n"
        "  put BUNDLE --agent AGENT.json     stamp one bundle\n"
        "  rm BUNDLE [--keys KEY ...]        take the agent entries out (every reserved key)\n"
        "  batch BUNDLE --partners FILE --out DIR\n"
        "                                    one stamped copy per partner: DIR/<name>/<bundle>"));
    parser.addHelpOption();
    const QCommandLineOption agentOption(QStringLiteral("agent"),
                                         QStringLiteral("put: the partner's entries, "
                                                        "{\"all\": {...}, \"languages\": {...}}."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption partnersOption(
        QStringLiteral("partners"),
        QStringLiteral(
            "batch: {\"partners\": [{\"name\": ..., \"all\": ..., \"languages\": ...}]}."),
        QStringLiteral("FILE"));
    const QCommandLineOption outOption(QStringLiteral("out"),
                                       QStringLiteral("batch: the folder of the copies."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption keysOption(QStringLiteral("keys"),
                                        QStringLiteral("rm: only this key (repeatable)."),
                                        QStringLiteral("KEY"));
    const QCommandLineOption langOption(QStringLiteral("lang"),
                                        QStringLiteral("Only this language code (repeatable)."),
                                        QStringLiteral("CODE"));
    const QCommandLineOption fixOption(
        QStringLiteral("fix"),
        QStringLiteral("Also rewrite the lines that would shadow the new values: entries the "
                       "module passes over, and entries it reads from inside comments."));
    const QCommandLineOption dryRunOption(
        QStringLiteral("dry-run"),
        QStringLiteral("Print the change as a unified diff per file; write nothing."));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("A host configuration map (JSON); the data center's answers are checked "
                       "too."),
        QStringLiteral("FILE"));
    const QCommandLineOption signOption(
        QStringLiteral("sign"),
        QStringLiteral("macOS: re-sign each stamped bundle with codesign --force --sign "
                       "IDENTITY."),
        QStringLiteral("IDENTITY"));
    parser.addOptions({agentOption, partnersOption, outOption, keysOption, langOption, fixOption,
                       dryRunOption, configOption, signOption});
    parser.addPositionalArgument(QStringLiteral("COMMAND"), QStringLiteral("put, rm or batch."));
    parser.addPositionalArgument(QStringLiteral("BUNDLE"), QStringLiteral("An .app bundle."));

    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        out() << parser.helpText()
              << "\nExit status: 0 done, 1 some partners of a batch failed, 2 bad usage, a file "
                 "that cannot be written safely, or a bundle that did not read back as asked "
                 "(its files are then as they were).\n";
        return Done;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return fail(
            QStringLiteral("give a command (put, rm or batch) and one BUNDLE (see --help)"));
    const QString command = positional.at(0);
    const QString bundle = positional.at(1);

    EVyrStamp::Options options;
    options.languages = parser.values(langOption);
    options.fix = parser.isSet(fixOption);
    options.dryRun = parser.isSet(dryRunOption);
    QString error;
    if (parser.isSet(configOption)) {
        // Read and checked as evyr-inspect reads it; a value of the wrong kind is said, as the
        // data center then reads something else than meant.
        QVector<EVyrAgentLint::Finding> kinds;
        if (!EVyrHostConfig::load(parser.value(configOption), &options.configuration, &kinds,
                                  &error))
            return fail(error);
        for (const EVyrAgentLint::Finding &kind : std::as_const(kinds))
            QTextStream(stderr) << "evyr-stamp: warning: " << parser.value(configOption) << ": "
                                << kind.message << '\n';
        options.hasConfiguration = true;
    }
    const QString identity = parser.value(signOption);

    int status = Failure;
    if (command == QLatin1String("put")) {
        if (!parser.isSet(agentOption))
            return fail(QStringLiteral("put needs --agent AGENT.json"));
        QJsonObject object;
        EVyrStamp::Agent agent;
        if (!EVyrHostConfig::readObject(parser.value(agentOption), &object, &error)
            || !EVyrStamp::parseAgent(object, &agent, &error))
            return fail(parser.value(agentOption) + QLatin1String(": ") + error);
        status = stampBundle(bundle, &agent, {}, options, identity, false);
    } else if (command == QLatin1String("rm")) {
        status = stampBundle(bundle, nullptr, parser.values(keysOption), options, identity, false);
    } else if (command == QLatin1String("batch")) {
        if (!parser.isSet(partnersOption) || !parser.isSet(outOption))
            return fail(QStringLiteral("batch needs --partners FILE and --out DIR"));
        if (options.dryRun)
            return fail(QStringLiteral("batch makes copies; use put --dry-run to see a change"));
        status =
            batch(bundle, parser.value(partnersOption), parser.value(outOption), options, identity);
    } else {
        return fail(QLatin1String("unknown command '") + command
                    + QLatin1String("': give put, rm or batch"));
    }
    out().flush();
    if (std::ferror(stdout))
        return fail(QStringLiteral("cannot write to standard output"));
    return status;
}
