/*
    Signing a stamped bundle again so that it stays whole: codesign keeps the app's own
    identifier, entitlements, flags and hardened runtime (and its designated requirement when
    the new identity is of the same team; for another team its nested code is signed again
    first, inside out), asks for a secure
    timestamp for a real identity (a notarized app needs both), and the result is verified
    with codesign --verify --strict --deep. codesign is found on PATH.
*/
#ifndef EVYRSTAMPSIGN_H
#define EVYRSTAMPSIGN_H

#include "evyrbuildrecord.h"
#include "evyrstampslots.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include <functional>

/// How one partner's shipping shares the machine and the notary service with the others'.
struct EVyrStampTurn
{
    /// The partner's slot of the machine's work, given back while it waits on the service.
    EVyrStampSlots::Held *work = nullptr;
    /// One slot held per submission in flight.
    EVyrStampSlots *submissions = nullptr;
    /// Called with the id as soon as the service has taken the bundle's submission (it
    /// keeps the id where a rerun finds it); false, with the reason, stops the shipping.
    std::function<bool(const QString &id, QString *error)> submitted;
    /// Where the service's log of a refused submission is saved; empty: not saved.
    QString logPath;
};

class EVyrStampSign
{
public:
    /// The ad-hoc identity, for which no timestamp is asked.
    static QString adHoc() { return QStringLiteral("-"); }

    /// The codesign argument lists, in order: the signing, then the verification. The app's
    /// designated requirement is kept only with keepRequirements (the same team signs); with
    /// keychain, a real identity is looked for in that keychain only.
    static QVector<QStringList> commands(const QString &bundle, const QString &identity,
                                         bool keepRequirements = false,
                                         const QString &keychain = QString());
    /// The team of an identity named "Developer ID Application: Name (TEAMID)"; empty when
    /// its name does not say.
    static QString teamOf(const QString &identity);
    /// The team that signed bundle, as codesign -d shows it; empty for none or ad hoc.
    static QString signerTeam(const QString &bundle);
    /// The same as one shell line each ("codesign --force ..."), quoted for a shell.
    static QStringList commandLines(const QString &bundle, const QString &identity);

    /// Whether codesign can run here (found on PATH).
    static bool available();

    /// Signs and verifies bundle, writing each command line to out as it runs: unless the
    /// identity is known to be of the team that signed it, its nested code first, inside out
    /// (signNested()). False, with the command that failed and its exit status in error.
    /// exitStatus, where given, gets codesign's own exit status (0 when every command passed,
    /// -1 when one could not run). keychain: where the identity is (empty: the search list).
    static bool sign(const QString &bundle, const QString &identity, QTextStream &out,
                     QString *error, int *exitStatus = nullptr,
                     const QString &keychain = QString());
    /// Signs the code nested in bundle (EVyrStampNested) with identity, inside out, keeping
    /// each item's identifier, entitlements, flags and runtime. False, with the reason, and
    /// codesign's exit status in status (-1: it did not run).
    static bool signNested(const QString &bundle, const QString &identity, const QString &keychain,
                           QTextStream &out, QString *error, int *status);

    /// What to do with a stamped bundle, in this order.
    struct Shipping
    {
        QString identity; ///< codesign's identity; empty: not signed
        QString profile; ///< the notary's keychain profile; empty: no notarization
        QString keychain; ///< the keychain of the identity and the profile; empty: the user's
        bool dmg = false; ///< make <bundle name>.dmg beside the bundle
    };
    using Turn = EVyrStampTurn;
    /// Why shipping cannot be done as asked (notarizing an unsigned or ad-hoc signed bundle),
    /// or an empty string.
    static QString refusal(const Shipping &shipping);
    /// Signs, notarizes and packages bundle as asked, noting each step's result in record.
    /// False, with the step that failed in error; a disk image half made goes. signStatus
    /// gets the signing's exit status, as sign() says it, when it ran. A record whose
    /// notarization is in progress (a submission made by a run that did not see its answer)
    /// goes on from there: the bundle was signed and submitted already.
    static bool ship(const QString &bundle, const Shipping &shipping, QTextStream &out,
                     EVyrBuildRecord *record, QString *error, int *signStatus = nullptr,
                     const Turn &turn = Turn());

    /// Notarizes a signed bundle and staples the ticket to it: ditto makes the archive
    /// beside it, xcrun notarytool submits it (EVyrStampNotary), and only an "Accepted"
    /// answer is stapled. False, with the command that failed or the service's answer and
    /// log, in error.
    static bool notarize(const QString &bundle, const Shipping &shipping, QTextStream &out,
                         EVyrBuildRecord *record, QString *error, const Turn &turn = Turn());
    /// Makes a compressed disk image of bundle at dmg with hdiutil.
    static bool makeDiskImage(const QString &bundle, const QString &dmg, QTextStream &out,
                              QString *error);
    /// Runs attempt (one run of hdiutil, its standard error in said) again while it fails
    /// with "Resource busy", as hdiutil does now and then on a busy machine (a CI runner) for
    /// spells of up to a minute: after 2, 4, 8, 16 and 30 seconds, a minute in all (the tests'
    /// build pauses a hundredth as long). pausing, when given, is told of each pause (seconds:
    /// this one, all, so far) before it. False when a run fails otherwise or busy throughout;
    /// then error, when given, says how long it was tried.
    static bool hdiutilWhileBusy(const std::function<bool(QByteArray *said)> &attempt,
                                 QString *error,
                                 const std::function<void(double, double, double)> &pausing = {});
    /// The programs of notarize() and makeDiskImage() that cannot be found on PATH.
    static QStringList missing(bool notarizing, bool imaging);

    /// Runs program (found on PATH) with arguments, writing the command line to out as
    /// "step: ..." first. With output, its standard output is kept there (else dropped), a
    /// failed run's too; with said, its standard error is kept there as well as passed on.
    /// status gets its exit status (-1: it did not run). False, with the command line and
    /// why, when it fails.
    static bool runStep(const char *step, const QString &program, const QStringList &arguments,
                        QTextStream &out, QString *error, QByteArray *output = nullptr,
                        int *status = nullptr, QByteArray *said = nullptr);

    /// A path or word as a shell reads it back.
    static QString shellQuoted(const QString &text);
    /// A path as it is handed to codesign, ditto, xcrun and hdiutil: absolute and clean, so
    /// that it never starts with "-" and is never taken for an option.
    static QString argumentPath(const QString &path);
};

#endif // EVYRSTAMPSIGN_H
