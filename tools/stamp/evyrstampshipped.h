/*
    What verify reads of a build's shipping from its files, whatever its build record says:
    its signature (a seal there, ad hoc or an identity's), its stapled notarization ticket, and
    the disk image beside it, opened and set against the build; and Apple's own checks
    (codesign --verify, stapler validate, spctl --assess) wherever they can run. What the gate
    asks, and what the record says the run was asked to do, must be there.
*/
#ifndef EVYRSTAMPSHIPPED_H
#define EVYRSTAMPSHIPPED_H

#include "evyrbuildrecord.h"
#include "evyrstampverify.h"

#include <QString>
#include <QStringList>

class EVyrStampShipped
{
public:
    /// Who signed a build, as its files show it.
    struct Signer
    {
        enum Kind { Unknown, AdHoc, Identity } kind = Unknown;
        QString name; ///< the identity or team, where shown
        QString from; ///< what shows it ("codesign -d", "its build record")
    };

    /// Appends to out each way the build at bundle (its resources directory at resources;
    /// record: its build record, or null) falls short of what gate and its record ask of its
    /// signature, notarization and disk image, or of Apple's checks.
    static void check(const QString &bundle, const QString &resources,
                      const EVyrBuildRecord *record, const EVyrStampVerify::Gate &gate,
                      EVyrStampVerify::Differences *out);

    /// The signer of the signed bundle: from its main executable's code directory, else from
    /// codesign -d where it can run, else from its record.
    static Signer signerOf(const QString &bundle, const EVyrBuildRecord *record);
    /// The disk image of a build: its record's, else <bundle name>.dmg beside it.
    static QString diskImageOf(const QString &bundle, const EVyrBuildRecord *record);
    /// Runs program (found on PATH) with arguments, waiting at most two minutes. False, with
    /// the command line, its exit status and what it said, in error.
    static bool runs(const QString &program, const QStringList &arguments, QString *error,
                     QByteArray *said = nullptr);
    /// Whether program can run here (found on PATH).
    static bool found(const QString &program);
};

#endif // EVYRSTAMPSHIPPED_H
