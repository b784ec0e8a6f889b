/*
    Signing a stamped bundle again so that it stays whole: codesign keeps the app's own
    identifier, entitlements, flags and hardened runtime (and its designated requirement when
    the new identity is of the same team), asks for a secure
    timestamp for a real identity (a notarized app needs both), and the result is verified
    with codesign --verify --strict --deep. codesign is found on PATH.
*/
#ifndef EVYRSTAMPSIGN_H
#define EVYRSTAMPSIGN_H

#include "evyrbuildrecord.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

class EVyrStampSign
{
public:
    /// The ad-hoc identity, for which no timestamp is asked.
    static QString adHoc() { return QStringLiteral("-"); }

    /// The codesign argument lists, in order: the signing, then the verification. The app's
    /// designated requirement is kept only with keepRequirements (the same team signs).
    static QVector<QStringList> commands(const QString &bundle, const QString &identity,
                                         bool keepRequirements = false);
    /// The team of an identity named "Developer ID Application: Name (TEAMID)"; empty when
    /// its name does not say.
    static QString teamOf(const QString &identity);
    /// The team that signed bundle, as codesign -d shows it; empty for none or ad hoc.
    static QString signerTeam(const QString &bundle);
    /// The same as one shell line each ("codesign --force ..."), quoted for a shell.
    static QStringList commandLines(const QString &bundle, const QString &identity);

    /// Whether codesign can run here (found on PATH).
    static bool available();

    /// Signs and verifies bundle, writing each command line to out as it runs. False, with
    /// the command that failed and its exit status in error. exitStatus, where given, gets
    /// codesign's own exit status (0 when both commands passed, -1 when one could not run).
    static bool sign(const QString &bundle, const QString &identity, QTextStream &out,
                     QString *error, int *exitStatus = nullptr);

    /// What to do with a stamped bundle, in this order.
    struct Shipping
    {
        QString identity; ///< codesign's identity; empty: not signed
        QString profile; ///< the notary's keychain profile; empty: no notarization
        QString keychain; ///< the keychain holding the profile; empty: the user's
        bool dmg = false; ///< make <bundle name>.dmg beside the bundle
    };
    /// Why shipping cannot be done as asked (notarizing an unsigned or ad-hoc signed bundle),
    /// or an empty string.
    static QString refusal(const Shipping &shipping);
    /// Signs, notarizes and packages bundle as asked, noting each step's result in record.
    /// False, with the step that failed in error; a disk image half made goes. signStatus
    /// gets the signing's exit status, as sign() says it, when it ran.
    static bool ship(const QString &bundle, const Shipping &shipping, QTextStream &out,
                     EVyrBuildRecord *record, QString *error, int *signStatus = nullptr);

    /// Notarizes a signed bundle and staples the ticket to it: ditto makes the archive
    /// beside it, xcrun notarytool submits it and waits, and only an "Accepted" answer is
    /// stapled. False, with the command that failed or the service's answer and log, in error.
    static bool notarize(const QString &bundle, const Shipping &shipping, QTextStream &out,
                         EVyrBuildRecord *record, QString *error);
    /// Makes a compressed disk image of bundle at dmg with hdiutil.
    static bool makeDiskImage(const QString &bundle, const QString &dmg, QTextStream &out,
                              QString *error);
    /// The programs of notarize() and makeDiskImage() that cannot be found on PATH.
    static QStringList missing(bool notarizing, bool imaging);

    /// A path or word as a shell reads it back.
    static QString shellQuoted(const QString &text);
};

#endif // EVYRSTAMPSIGN_H
