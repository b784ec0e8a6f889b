/*
 * Compares what a build on disk shows of its signature, notarization and disk image with what the
 * gate and its build record ask, and appends each shortfall to the caller's list. check reads the
 * seal once and passes it through the signature, ticket and disk image steps; a shortfall in one
 * does not stop the next. codesign --verify and spctl come last, and only for a bundle with a
 * seal. Apple's programs are looked up with found before they are started through runs, so
 * elsewhere the findings rest on the files alone. The steps share no state but the list, the seal
 * and the record, which may be null.
 */
#include "evyrstampshipped.h"

#include "evyrcodesignature.h"
#include "evyrlanguages.h"
#include "evyrsafefile.h"
#include "evyrseal.h"
#include "evyrstampsign.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

using Differences = EVyrStampVerify::Differences;

namespace {

// Compared exactly, capital included, with the record's notary status, and shown as the expected
// value when the two differ.
const QString accepted = QStringLiteral("Accepted");

// What one requirement of the build is short of.
struct Failures
{
    QString bundle;
    // Borrowed from check's caller. add can be const because it changes the list pointed to and
    // not this struct, which lets the steps below take a const reference.
    Differences *out;

    // The braces fill a difference by position, so this order has to follow its members. The first
    // is left a null string; none of the checks here has a value for it.
    void add(const QString &key, const QString &expected, const QString &actual,
             const QString &reading, const QString &message) const
    {
        out->append({QString(), key, expected, actual, reading, message});
    }
};

// The stapled ticket of an app bundle: Contents/CodeResources.
QString ticketOf(const QString &bundle)
{
    // cleanPath drops a trailing slash, so "/out/A.app/" and "/out/A.app" both give
    // "/out/A.app/Contents/CodeResources".
    return QDir::cleanPath(bundle) + QLatin1String("/Contents/CodeResources");
}

// hdiutil, tried again while it fails with "Resource busy", as making the image is.
bool hdiutil(const QStringList &arguments, QString *error)
{
    // The tool's output has to reach hdiutilWhileBusy through said, because that is where it looks
    // for "Resource busy". No pausing callback is given, so the waits, up to 60 s in all, print
    // nothing. After a retry that works, error still holds the earlier failure's text: go by the
    // return value, not by error.
    return EVyrStampSign::hdiutilWhileBusy(
        [&](QByteArray *said) {
            return EVyrStampShipped::runs(QStringLiteral("hdiutil"), arguments, error, said);
        },
        error);
}

// Tells only that a ticket file is there, not that it is good. isFile follows links, so a link is
// ruled out by its own test, and an empty file counts as no ticket.
bool hasTicket(const QString &bundle)
{
    const QFileInfo ticket(ticketOf(bundle));
    return ticket.isFile() && !ticket.isSymLink() && ticket.size() > 0;
}

// The main executable's code signature against the bundle: its pages, and the Info.plist and
// seal its code directory's special slots name.
void checkCode(const EVyrSeal &seal, const Failures &fail)
{
    // Goes from the coarsest finding to the finest: an executable that is no Mach-O, is unsigned
    // or cannot be read ends the check, since there are no code directories to compare. Past that,
    // each directory is set against the pages, the seal and the Info.plist, and these findings can
    // add up.
    const QString executable = seal.mainExecutable();
    const EVyrCodeSignature code = EVyrCodeSignature::read(executable);
    const auto says = [&](const QString &key, const QString &message) {
        fail.add(key, QStringLiteral("signed"), QStringLiteral("invalid"),
                 QStringLiteral("code signature"), message);
    };
    if (code.kind() == EVyrCodeSignature::NotMachO)
        return; // (a script's signature lives where no other system can read it)
    if (code.kind() == EVyrCodeSignature::Unsigned)
        return says(executable,
                    executable
                        + QLatin1String(": the main executable has no code signature, though the "
                                        "bundle has a seal: sign the build again"));
    if (code.kind() == EVyrCodeSignature::Unreadable)
        return says(executable,
                    executable + QLatin1String(": its code signature cannot be read (")
                        + code.problem() + QLatin1String("): sign the build again"));
    // A universal binary can carry code directories for several architectures and hash types, and
    // one changed file would show up in each. The message text is the key: the same seal finding
    // from two directories is appended once, while two different lists of bad pages are both kept.
    QStringList said;
    const auto once = [&](const QString &key, const QString &message) {
        if (!said.contains(message))
            said << message, says(key, message);
    };
    const QString info = seal.contents() + QLatin1String("/Info.plist");
    QByteArray sealBytes;
    QByteArray infoBytes;
    // Both files are read once, ahead of the loop, so all directories are judged by the same
    // bytes. A file that could not be read has nothing to hash, and its comparison is left out
    // instead of being made against the hash of no bytes.
    const bool hasSeal = EVyrSafeFile::readBytes(seal.sealPath(), &sealBytes).ok();
    const bool hasInfo = EVyrSafeFile::readBytes(info, &infoBytes).ok();
    for (const EVyrCodeSignature::Directory &directory : code.directories()) {
        if (!directory.badPages.isEmpty())
            once(executable,
                 executable + QLatin1String(": its code is not the code its signature covers (")
                     + directory.badPages.join(QLatin1String(", "))
                     + QLatin1String("): it was changed or replaced after signing; sign the build "
                                     "again"));
        // A slot of zero bytes only means that nothing was covered. The count also equals the size
        // for an empty slot (0 == 0), so a directory without this slot lands in the same branch.
        // This test must come before the hash comparison, which would otherwise report a replaced
        // seal where none was ever covered.
        const QByteArray sealSlot = directory.slot(EVyrCodeSignature::ResourceDirSlot);
        if (hasSeal && sealSlot.count('\0') == sealSlot.size())
            once(seal.sealPath(),
                 executable + QLatin1String(": its signature does not cover the bundle's seal ")
                     + seal.sealPath()
                     + QLatin1String(" (the executable was signed apart from the bundle, or "
                                     "replaced): sign the build again"));
        else if (hasSeal && sealSlot != EVyrCodeSignature::hashOf(directory.hashType, sealBytes))
            once(seal.sealPath(),
                 seal.sealPath()
                     + QLatin1String(": not the seal the main executable's signature covers (one "
                                     "of them was replaced after signing): sign the build again"));
        // Unlike the seal's slot, a zeroed or empty one here brings no finding; a filled one has
        // to match. The hash is made with the directory's own hash type, as directories of one
        // executable may differ in it.
        const QByteArray infoSlot = directory.slot(EVyrCodeSignature::InfoSlot);
        if (hasInfo && infoSlot.count('\0') != infoSlot.size()
            && infoSlot != EVyrCodeSignature::hashOf(directory.hashType, infoBytes))
            once(info,
                 info
                     + QLatin1String(": changed since the main executable was signed: sign the "
                                     "build again"));
    }
}

// Decides first whether a seal must be there, then whether its signer is good enough. These are
// separate questions: an ad hoc signature answers the first and may fail the second.
void checkSignature(const QString &bundle, const EVyrBuildRecord *record,
                    const EVyrStampVerify::Gate &gate, const EVyrSeal &seal, const Failures &fail)
{
    const QString asked = record ? record->asked.identity : QString();
    // An ad hoc identity is a non-empty string too, so a run asked to sign ad hoc needs a seal
    // just as one asked for a named identity does. The recorded signIdentity counts as well: a
    // build that was signed once must still be.
    const bool needed =
        gate.requireSigned || !asked.isEmpty() || (record && !record->signIdentity.isEmpty());
    if (!seal.isSigned()) {
        if (needed)
            fail.add(seal.sealPath(), EVyrSeal::stateName(EVyrSeal::Sealed),
                     EVyrSeal::stateName(EVyrSeal::Unsigned), QStringLiteral("seal"),
                     bundle
                         + (seal.unreadReason().isEmpty()
                                ? QLatin1String(": not signed (no ") + seal.sealPath()
                                : QLatin1String(": not signed (its seal ") + seal.sealPath()
                                    + QLatin1String(" is a property list ") + seal.unreadReason()
                                    + QLatin1String(", not read"))
                         + QLatin1String("): sign it, or make it again with --sign"));
        // Without a seal there is nothing to hold the executable's slots against, and signerOf is
        // meant for signed bundles. A build that is unsigned and was never asked to be signed
        // leaves here with no finding.
        return;
    }
    checkCode(seal, fail);
    const EVyrStampShipped::Signer signer = EVyrStampShipped::signerOf(bundle, record);
    const bool identityAsked = !asked.isEmpty() && asked != EVyrStampSign::adHoc();
    // allowAdHoc relaxes only the gate's own demand. With requireSigned and allowAdHoc set, an ad
    // hoc build passes if its record asked for no identity or for the ad hoc one, but fails if the
    // record asked for a named identity, because identityAsked is then true whatever the gate
    // allows.
    const bool identityNeeded = (gate.requireSigned && !gate.allowAdHoc) || identityAsked;
    if (signer.kind == EVyrStampShipped::Signer::AdHoc && identityNeeded)
        fail.add(QStringLiteral("signed"), identityAsked ? asked : QStringLiteral("an identity"),
                 QStringLiteral("ad hoc"), QStringLiteral("signature"),
                 bundle + QLatin1String(": signed ad hoc (by ") + signer.from
                     + (identityAsked
                            ? QLatin1String("), though its run was asked to sign it as ") + asked
                            : QLatin1String("), and --require-signed asks for an "
                                            "identity's signature"))
                     + QLatin1String(": sign it with a Developer ID Application identity, or "
                                     "give --require-signed=adhoc for a build signed ad hoc"));
    else if (signer.kind == EVyrStampShipped::Signer::Unknown && identityNeeded)
        fail.add(QStringLiteral("signed"), QStringLiteral("an identity"), QString(),
                 QStringLiteral("signature"),
                 bundle
                     + QLatin1String(": who signed it cannot be read here (its main executable "
                                     "has no code signature this tool reads, and codesign cannot "
                                     "run): verify it on a Mac"));
}

// The record's word and the ticket itself are tested apart, so a build can get a finding for each.
// Without a record, only the ticket is looked at.
void checkTicket(const QString &bundle, const EVyrBuildRecord *record, bool needed,
                 const Failures &fail)
{
    // Any status counts, not just the accepted one: a record that shows a submission was made is
    // reason enough to look for the ticket, even when neither the gate nor the run asked for
    // notarization.
    const bool recorded = record && !record->notaryStatus.isEmpty();
    if (needed && record && record->notaryStatus != accepted)
        fail.add(QStringLiteral("notarized"), accepted, record->notaryStatus,
                 QStringLiteral("notarization"),
                 bundle + QLatin1String(": not notarized (its record ")
                     + EVyrBuildRecord::pathFor(bundle)
                     + QLatin1String(" has no accepted notarization): make it again with "
                                     "--notarize"));
    // A ticket that is present is examined even if nobody asked for one, since a bad ticket would
    // ship with the build. Only a build with no demand, no recorded status and no ticket is passed
    // over.
    if (!needed && !recorded && !hasTicket(bundle))
        return;
    // Where stapler can run, it says whether the ticket is there and good; elsewhere the
    // ticket's file must be there.
    QString error;
    if (EVyrStampShipped::found(QStringLiteral("xcrun"))) {
        if (!EVyrStampShipped::runs(QStringLiteral("xcrun"),
                                    {QStringLiteral("stapler"), QStringLiteral("validate"), bundle},
                                    &error))
            fail.add(QStringLiteral("stapled"), QStringLiteral("valid"), QStringLiteral("invalid"),
                     QStringLiteral("stapler"),
                     bundle + QLatin1String(": no valid notarization ticket stapled: ") + error);
    } else if (!hasTicket(bundle)) {
        // The difference is keyed by the ticket's path here and not by "stapled", as it is the
        // file that is missing; whether a ticket that exists is valid is not decided on this
        // branch.
        fail.add(ticketOf(bundle), QStringLiteral("stapled"), QStringLiteral("missing"),
                 QStringLiteral("notarization"),
                 ticketOf(bundle)
                     + QLatin1String(": no notarization ticket stapled there: staple it (xcrun "
                                     "stapler staple), or make the build again with --notarize"));
    }
}

// Opens image read-only on a mount point of its own and sets what it holds against the build
// at bundle: held gets the digest of what it holds where that is not the build (empty where it
// is). False, with why, when it cannot be opened.
bool holdsBuild(const QString &image, const QString &bundle, QString *held, QString *error)
{
    // A fresh folder for each call keeps two images opened at once from sharing a mount point. The
    // object lives until the function returns, so its folder is removed only after the detach
    // below.
    QTemporaryDir mount;
    if (!mount.isValid()
        || !hdiutil({QStringLiteral("attach"), QStringLiteral("-readonly"),
                     QStringLiteral("-nobrowse"), QStringLiteral("-noautoopen"),
                     QStringLiteral("-mountpoint"), mount.path(), image},
                    error))
        return false;
    // The image holds the bundle, or is the bundle's folder itself.
    QString root = mount.path() + QLatin1Char('/') + QFileInfo(QDir::cleanPath(bundle)).fileName();
    // For a bundle /out/A.app mounted at /tmp/m, /tmp/m/A.app is tried first. If that is no
    // folder, /tmp/m itself is taken as the bundle and /tmp/m/Contents is compared.
    if (!QFileInfo(root).isDir())
        root = mount.path();
    // Contents against Contents: a volume's own entries (.fseventsd, .Trashes) beside the
    // bundle's folder are no part of it, and the seal check says what else is in its root.
    QString ignored;
    // The digest must be taken before the detach, after which the tree is gone. A failed read
    // shows as an empty digest, so its error text is dropped.
    const QString heldDigest =
        EVyrBuildRecord::treeDigest(root + QLatin1String("/Contents"), &ignored);
    const QString buildDigest =
        EVyrBuildRecord::treeDigest(QDir::cleanPath(bundle) + QLatin1String("/Contents"), &ignored);
    // A volume still in use can refuse the first detach, hence the forced one. Neither result
    // changes the answer, as both digests are already in hand, and the messages go to ignored so
    // that the caller's error is left alone.
    if (!hdiutil({QStringLiteral("detach"), mount.path()}, &ignored))
        hdiutil({QStringLiteral("detach"), QStringLiteral("-force"), mount.path()}, &ignored);
    held->clear();
    // The empty digest is tested first so that two failed reads do not pass as equal. An empty
    // held means a match to the caller, so an unreadable tree has to be given a word of its own.
    if (heldDigest.isEmpty() || heldDigest != buildDigest)
        *held = heldDigest.isEmpty() ? QStringLiteral("unreadable") : heldDigest;
    return true;
}

// Runs the cheap tests on the image file first and opens it last. A changed digest, a bad
// signature or a bad ticket does not end the check, so one pass can report several; a missing
// image, or something that is no plain file, does.
void checkDiskImage(const QString &bundle, const EVyrBuildRecord *record,
                    const EVyrStampVerify::Gate &gate, bool notarized, const EVyrSeal &seal,
                    const Failures &fail)
{
    const QString image = EVyrStampShipped::diskImageOf(bundle, record);
    // Asked for by the gate, asked of the run, or recorded as made: one of the three is enough.
    // Otherwise a missing image is no finding, yet one that happens to lie beside the bundle still
    // goes through the tests below.
    const bool needed =
        gate.requireDmg || (record && (record->asked.dmg || !record->diskImage.isEmpty()));
    const QFileInfo info(image);
    // exists follows links and is false for a dangling one. Testing isSymLink too keeps such a
    // link from being called missing; it goes on to the test for a plain file and is reported
    // there.
    if (!info.exists() && !info.isSymLink()) {
        if (needed)
            fail.add(QStringLiteral("diskImage"), QStringLiteral("present"),
                     QStringLiteral("missing"), QStringLiteral("disk image"),
                     image + QLatin1String(": no disk image of ") + bundle
                         + QLatin1String(" there: make the build again with --dmg"));
        return;
    }
    QString error;
    if (record && !record->diskImage.isEmpty()) {
        const QString digest = EVyrBuildRecord::fileDigest(image, &error);
        // Any later change to the file shows here, as ship records the digest after the image has
        // been signed and stapled. ship takes an empty digest for a failed read and never records
        // one, so a read that fails now differs from the record as well.
        if (digest != record->diskImageDigest)
            fail.add(QStringLiteral("diskImage"), record->diskImageDigest, digest,
                     QStringLiteral("record"),
                     image
                         + QLatin1String(": the disk image changed since it was made: make the "
                                         "build again"));
    }
    if (!info.isFile() || info.isSymLink()) {
        fail.add(QStringLiteral("diskImage"), QStringLiteral("a file"), QStringLiteral("other"),
                 QStringLiteral("disk image"), image + QLatin1String(": not a disk image file"));
        return;
    }
    // ship signs the image with the bundle's identity, so the image's signature is looked at only
    // when the bundle has a seal. The order inside the condition matters: found keeps runs from
    // being tried without codesign, and runs fills error before the message uses it.
    if (seal.isSigned() && EVyrStampShipped::found(QStringLiteral("codesign"))
        && !EVyrStampShipped::runs(QStringLiteral("codesign"),
                                   {QStringLiteral("--verify"), QStringLiteral("--strict"), image},
                                   &error))
        fail.add(QStringLiteral("diskImage"), QStringLiteral("signed"), QStringLiteral("invalid"),
                 QStringLiteral("codesign"),
                 image + QLatin1String(": the disk image's signature does not verify: ") + error);
    if (notarized && EVyrStampShipped::found(QStringLiteral("xcrun"))
        && !EVyrStampShipped::runs(QStringLiteral("xcrun"),
                                   {QStringLiteral("stapler"), QStringLiteral("validate"), image},
                                   &error))
        fail.add(QStringLiteral("diskImage"), QStringLiteral("stapled"), QStringLiteral("invalid"),
                 QStringLiteral("stapler"),
                 image + QLatin1String(": no valid notarization ticket stapled: ") + error);
    // Where the image cannot be opened, its contents stay unknown. That is a finding only if an
    // image was asked for; one merely lying there does not fail the build on another system.
    if (!EVyrStampShipped::found(QStringLiteral("hdiutil"))) {
        if (needed)
            fail.add(QStringLiteral("diskImage"), QStringLiteral("opened"), QString(),
                     QStringLiteral("disk image"),
                     image
                         + QLatin1String(": cannot be opened here to see what it holds (hdiutil "
                                         "is macOS's): verify the build on a Mac"));
        return;
    }
    QString held;
    // Three outcomes: false means it could not be opened and error says why; true with a digest or
    // "unreadable" in held means it holds something else; true with held empty means it holds this
    // build.
    if (!holdsBuild(image, bundle, &held, &error))
        fail.add(QStringLiteral("diskImage"), QStringLiteral("opened"), QString(),
                 QStringLiteral("disk image"),
                 image + QLatin1String(": the disk image cannot be opened: ") + error);
    else if (!held.isEmpty())
        fail.add(QStringLiteral("diskImage"), QStringLiteral("the build"), held,
                 QStringLiteral("disk image"),
                 image + QLatin1String(": the disk image holds another build than ") + bundle
                     + QLatin1String(" (one made before it was signed, or changed since): make "
                                     "the build again with --dmg"));
}

} // namespace

// record may be null, which leaves the gate alone to say what is needed. Findings are appended
// after whatever out already holds, and an unchanged list means that nothing fell short.
void EVyrStampShipped::check(const QString &bundle, const QString &resources,
                             const EVyrBuildRecord *record, const EVyrStampVerify::Gate &gate,
                             EVyrStampVerify::Differences *out)
{
    const EVyrSeal seal = EVyrSeal::ofResources(resources);
    const Failures fail {bundle, out};
    checkSignature(bundle, record, gate, seal, fail);
    // Worked out once for the ticket, the image and the spctl step, so that the three agree on
    // whether this build counts as notarized.
    const bool notarized = gate.requireNotarized || (record && record->asked.notarize);
    checkTicket(bundle, record, notarized, fail);
    checkDiskImage(bundle, record, gate, notarized, seal, fail);
    // codesign would reject an unsigned bundle even where no signature was asked for. Where one
    // was, checkSignature has already reported that it is missing.
    if (!seal.isSigned())
        return;
    // Apple's own checks, wherever they can run; a notarized build is assessed as Gatekeeper
    // does (an ad-hoc or a not notarized one it always rejects).
    QString error;
    if (found(QStringLiteral("codesign"))
        && !runs(QStringLiteral("codesign"),
                 {QStringLiteral("--verify"), QStringLiteral("--strict"), QStringLiteral("--deep"),
                  bundle},
                 &error))
        fail.add(QStringLiteral("signed"), QStringLiteral("valid"), QStringLiteral("invalid"),
                 QStringLiteral("codesign"),
                 bundle + QLatin1String(": its signature does not verify: ") + error);
    if (notarized && found(QStringLiteral("spctl"))
        && !runs(
            QStringLiteral("spctl"),
            {QStringLiteral("--assess"), QStringLiteral("--type"), QStringLiteral("exec"), bundle},
            &error))
        fail.add(QStringLiteral("assessed"), QStringLiteral("accepted"), QStringLiteral("rejected"),
                 QStringLiteral("spctl"),
                 bundle + QLatin1String(": Gatekeeper rejects it: ") + error);
}

// Goes from the strongest evidence to the weakest and stops at the first source that can answer.
// With none, the kind stays Unknown, which checkSignature reports only where an identity is
// needed.
EVyrStampShipped::Signer EVyrStampShipped::signerOf(const QString &bundle,
                                                    const EVyrBuildRecord *record)
{
    Signer signer;
    // The main executable's code directory says it first.
    const EVyrSeal seal = EVyrSeal::ofResources(QDir::cleanPath(bundle) + QLatin1Char('/')
                                                + EVyrLanguages::bundleResourcesPath());
    const EVyrCodeSignature code = EVyrCodeSignature::read(seal.mainExecutable());
    if (code.kind() == EVyrCodeSignature::Signed) {
        // constFirst needs a list that is not empty, so this relies on the Signed kind coming with
        // at least one directory. The name is the team identifier here, whereas the codesign path
        // below gives a certificate's name.
        const EVyrCodeSignature::Directory &directory = code.directories().constFirst();
        return {directory.adHoc() ? Signer::AdHoc : Signer::Identity, directory.teamId,
                QStringLiteral("its code signature")};
    }
    QByteArray said;
    QString error;
    if (found(QStringLiteral("codesign"))
        && runs(QStringLiteral("codesign"),
                {QStringLiteral("-d"), QStringLiteral("--verbose=2"), bundle}, &error, &said)) {
        // codesign -d shows "Signature=adhoc" for an ad-hoc signature, "Authority=..." for each
        // certificate of an identity's.
        static const QRegularExpression authority(QStringLiteral("^Authority=(.+)$"),
                                                  QRegularExpression::MultilineOption);
        const QString text = QString::fromUtf8(said);
        signer.from = QStringLiteral("codesign -d");
        // Both patterns need multiline mode, because the words stand on lines of their own amid
        // other output. codesign lists the signing certificate before its issuers, so the first
        // Authority match is the signer.
        if (text.contains(QRegularExpression(QStringLiteral("^Signature=adhoc$"),
                                             QRegularExpression::MultilineOption)))
            signer.kind = Signer::AdHoc;
        else if (authority.match(text).hasMatch())
            signer = {Signer::Identity, authority.match(text).captured(1), signer.from};
        // Once codesign has run, its answer stands even if it showed neither line: the kind is
        // then Unknown with from set, and the record is not asked.
        return signer;
    }
    // The record comes last, since it tells what a run did and not what the files now hold.
    if (record && !record->signIdentity.isEmpty())
        signer = {record->signIdentity == EVyrStampSign::adHoc() ? Signer::AdHoc : Signer::Identity,
                  record->signIdentity, QLatin1String("its build record")};
    return signer;
}

// Only the file name is taken from the recorded path, so a build moved together with its image is
// still found: a record of /ci/out/A.dmg and a bundle at /srv/A.app give /srv/A.dmg. Without a
// recorded image the name follows the rule ship uses, where "My.App.app" gives "My.App.dmg".
QString EVyrStampShipped::diskImageOf(const QString &bundle, const EVyrBuildRecord *record)
{
    const QFileInfo info(QDir::cleanPath(bundle));
    return info.absolutePath() + QLatin1Char('/')
        + (record && !record->diskImage.isEmpty()
               ? QFileInfo(record->diskImage).fileName()
               : info.completeBaseName() + QLatin1String(".dmg"));
}

bool EVyrStampShipped::found(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// error must not be null, as a failure writes to it unconditionally; on success it is left as it
// was. said gets the output either way.
bool EVyrStampShipped::runs(const QString &program, const QStringList &arguments, QString *error,
                            QByteArray *said)
{
    // The quoted words serve the error text alone. The process gets the arguments as they are,
    // with no shell between.
    QStringList words {program};
    for (const QString &argument : arguments)
        words << EVyrStampSign::shellQuoted(argument);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A tool that asks a question reads end of file at once instead of holding up the run until
    // the time limit.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    const bool ran = process.waitForFinished(120000);
    // This is reached after the 120 s limit, and also when the program could not start, where kill
    // has nothing to do. The second wait lets a killed process end before its output is read.
    if (!ran)
        process.kill(), process.waitForFinished();
    const QByteArray output = process.readAll();
    if (said)
        *said = output;
    if (ran && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    // Tools tend to put the reason last, so only the last line is quoted, cut to 300 characters:
    // "a\nb\n" gives "b". A crash and a timeout both read as "did not finish", because no exit
    // status is worth showing for either.
    const QString lastLine = QString::fromUtf8(output).trimmed().section(QLatin1Char('\n'), -1);
    *error = words.join(QLatin1Char(' '))
        + (ran && process.exitStatus() == QProcess::NormalExit
               ? QLatin1String(" failed with exit status ") + QString::number(process.exitCode())
               : QLatin1String(" did not finish"))
        + (lastLine.isEmpty() ? QString()
                              : QLatin1String(" (") + lastLine.left(300) + QLatin1Char(')'));
    return false;
}
