// Making one partner's copy: in its work folder, every step, then moved into place.
#include "evyrstampbatch.h"

#include "evyrbundle.h"
#include "evyrbundlecopy.h"
#include "evyrstampbatch_p.h"
#include "evyrstampnotary.h"
#include "evyrstampsign.h"
#include "evyrstampslots.h"
#include "evyrterminaltext.h"
#include "evyrtesthook.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace EVyrStampBatchHelpers;

namespace {

// Renames done in order, undone in reverse when a later step fails.
class Moves
{
public:
    // A pair is noted only once its rename has succeeded, so undo() never touches a step that did
    // not happen. rename(2) works only within one file system, which holds here because the work
    // folder is made inside the partner's own folder.
    bool move(const QString &from, const QString &to, QString *error)
    {
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            *error =
                to + QLatin1String(": cannot move ") + from + QLatin1String(" there: ") + reason();
            return false;
        }
        // Kept as from, then to: undo() renames second back to first.
        m_done.append({from, to});
        return true;
    }
    void undo()
    {
        // The order matters: with the old copy moved to work/old and the new one moved to the
        // final place, the new one has to leave that place before the old one can return to it.
        for (auto it = m_done.crbegin(); it != m_done.crend(); ++it)
            ::rename(QFile::encodeName(it->second).constData(),
                     QFile::encodeName(it->first).constData());
        m_done.clear();
    }

private:
    QVector<QPair<QString, QString>> m_done;
};

// Whether the copy made before at bundle is what want would make; empty when it is, else why.
QString staleness(const QString &bundle, const EVyrBuildRecord &want)
{
    // The record is compared first and the files are read last, since a digest of the whole tree
    // costs far more than comparing two records. The text returned becomes the "remade: ..." of
    // the result line and the report.
    EVyrBuildRecord had;
    QString error;
    if (!EVyrBuildRecord::read(bundle, &had, &error))
        return QStringLiteral("it has no build record");
    const QString difference = had.differenceFrom(want);
    if (!difference.isEmpty())
        return difference;
    // The record alone does not prove the copy: a file edited after the batch leaves the record as
    // it was, and only the digest taken now shows the change.
    if (EVyrBuildRecord::treeDigest(bundle, &error) != had.copyDigest)
        return QStringLiteral("its files changed since it was made");
    // The record holds the image's file name alone (placeCopy() cuts the folder off), so it is
    // looked for beside the bundle. When no image was made, the test below stops before this path
    // is used.
    const QString image = QFileInfo(bundle).absolutePath() + QLatin1Char('/') + had.diskImage;
    if (!had.diskImage.isEmpty()
        && EVyrBuildRecord::fileDigest(image, &error) != had.diskImageDigest)
        return QStringLiteral("its disk image changed since it was made");
    return QString();
}

// The work folder in folder that holds a copy submitted to the notary service by an earlier
// run, as this run would submit it (want) and unchanged since, with its record in record.
// Every other work folder there goes. Empty when there is none.
QString submittedWork(const QString &folder, const QString &bundleName, const EVyrBuildRecord &want,
                      EVyrBuildRecord *record)
{
    // A record written on submission has the status in progress, so want is brought to that same
    // state before the two are compared. Compared as it stands, want would describe the finished
    // steps, and a waiting copy could seem different for that alone.
    EVyrBuildRecord submitted = want;
    submitted.notaryStatus = EVyrStampNotary::inProgress();
    submitted.stapled = false;
    submitted.diskImage.clear();
    QString found;
    // The six question marks match the six characters mkdtemp puts in place of the X's in
    // makeWorkFolder(). Hidden folders are listed too, and links are left out, so a link of such a
    // name is neither resumed nor removed.
    const QStringList work =
        QDir(folder).entryList({EVyrStampBatch::workMark() + QLatin1String("??????")},
                               QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : work) {
        const QString path = folder + QLatin1Char('/') + name;
        const QString copy = path + QLatin1Char('/') + bundleName;
        EVyrBuildRecord had;
        QString error;
        // The tests run from cheap to dear, the digest last. Once found is set the first test
        // fails for the rest, so at most one folder is kept: of three where the second matches,
        // the first and third are removed.
        if (found.isEmpty() && EVyrBuildRecord::read(copy, &had, &error)
            && !had.notarySubmission.isEmpty() && had.differenceFrom(submitted).isEmpty()
            && EVyrBuildRecord::treeDigest(copy, &error) == had.copyDigest) {
            found = path;
            *record = had;
        } else {
            // This also means the call has to come before the run makes its own work folder, which
            // would have no record yet and would be removed here.
            QDir(path).removeRecursively();
        }
    }
    return found;
}

} // namespace

QString EVyrStampBatchHelpers::reason()
{
    // errno is overwritten by later system calls, so this has to be asked right after the call
    // that failed.
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString EVyrStampBatchHelpers::makeWorkFolder(const QString &parent, QString *error)
{
    // mkdtemp writes the chosen name over the X's of this very buffer, so it has to be a writable
    // array; the same array then gives the path to return.
    QByteArray name = QFile::encodeName(parent + QLatin1Char('/') + EVyrStampBatch::workMark()
                                        + QLatin1String("XXXXXX"));
    if (!::mkdtemp(name.data())) {
        *error = parent + QLatin1String(": cannot make a work folder there: ") + reason();
        return QString();
    }
    return QFile::decodeName(name);
}

bool EVyrStampBatchHelpers::plan(const QString &resources, const EVyrStamp::Partner &partner,
                                 const EVyrStamp::Options &options,
                                 QVector<EVyrStamp::FilePlan> *plans, QString *error)
{
    // planPut() wants a place for its notes; they are dropped here, and only the plans and the
    // error go on to the caller.
    QStringList notes;
    return EVyrStamp::planPut(resources, partner.agent, options, plans, &notes, error);
}

bool EVyrStampBatchHelpers::makeFolders(const QString &path, QString *error)
{
    // Built up one part at a time: "/a/b" splits into an empty part, "a" and "b", so made goes
    // from empty to "/a" to "/a/b". The empty part before the first slash, or between two slashes,
    // names no folder and is passed over.
    QString made;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        made += (i ? QStringLiteral("/") : QString()) + parts.at(i);
        if (parts.at(i).isEmpty())
            continue;
        // A folder that is there already is no failure, which also lets partners on several
        // threads make the shared output folder at the same moment.
        if (::mkdir(QFile::encodeName(made).constData(), 0777) != 0 && errno != EEXIST) {
            *error = made + QLatin1String(": cannot make the folder: ") + reason();
            return false;
        }
    }
    // mkdir says EEXIST for a plain file as well, so the loop can end without a folder at path;
    // this check tells the two apart.
    if (!QFileInfo(path).isDir()) {
        *error = path + QLatin1String(": cannot make the folder: a file of that name is there");
        return false;
    }
    return true;
}

bool EVyrStampBatchHelpers::present(const QString &path)
{
    // lstat looks at the link itself, so a link whose target is gone still counts as present and
    // is not overlooked when a place is checked for something in the way.
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

QString EVyrStampBatchHelpers::partnerFolderProblem(const QString &out, const QString &name)
{
    // To be asked before makeFolders(), which would accept such a link: mkdir answers EEXIST for
    // it, and isDir() follows it to the folder behind.
    const QFileInfo folder(out + QLatin1Char('/') + name);
    if (!folder.isSymLink())
        return QString();
    return folder.filePath() + QLatin1String(" is a symbolic link to ") + folder.symLinkTarget()
        + QLatin1String(": each partner's build is made in a folder of its own inside the output "
                        "folder, never through a link; remove the link, or give another output "
                        "folder");
}

bool EVyrStampBatch::makeOne(const Settings &settings, const Job &job, QTextStream &out, Made *made)
{
    // A reference into made, so whatever a helper writes as its error is what makePartner()
    // reports.
    QString &problem = made->problem;
    const QString finalDir = QFileInfo(job.finalBundle).absolutePath();
    const QString bundleName = QFileInfo(job.finalBundle).fileName();
    problem = partnerFolderProblem(job.outDir, job.partner->name);
    if (!problem.isEmpty() || !makeFolders(finalDir, &problem))
        return false;
    // One of the machine's slots while the partner works (given back while the notary service
    // has its submission).
    EVyrStampSlots::Held turn(job.work);
    // A copy submitted by a run that did not see the service's answer is waited on, when it
    // is what this run would submit; else made anew.
    QString work = settings.skipExisting
        ? submittedWork(finalDir, bundleName, job.want, &made->record)
        : QString();
    const bool resumed = !work.isEmpty();
    // Made inside the partner's folder so that placeCopy() can move things by rename alone,
    // without copying across file systems.
    if (!resumed)
        work = makeWorkFolder(finalDir, &problem);
    if (work.isEmpty())
        return false;
    // Made, stamped, read back, signed, notarized and packaged beside its final place, and
    // moved there only when every step asked for is done: a failed or interrupted partner
    // leaves the copy made before as it was.
    const QString copy = work + QLatin1Char('/') + bundleName;
    EVyrBuildRecord::FileStates copied;
    bool done = stampCopy(settings, job, copy, resumed, out, made, &copied);
    if (done && settings.ships())
        done = shipCopy(settings, job, copy, &turn, out, made, &copied);
    out.flush();
    // Taken after shipping, because the steps there change the copy's files; a digest from before
    // them would make the next --skip-existing run find the copy changed.
    if (done)
        made->record.copyDigest = EVyrBuildRecord::treeDigest(copy, &problem, &copied);
    // An empty digest means the copy could not be read. It counts as a failure, so that no record
    // without a digest is put in place.
    done = done && !made->record.copyDigest.isEmpty();
    // Called after a failure too: it then moves nothing, but clears the work folder away unless a
    // submission is waiting in it.
    return placeCopy(job, finalDir, bundleName, work, copy, done, made);
}

bool EVyrStampBatch::stampCopy(const Settings &settings, const Job &job, const QString &copy,
                               bool resumed, QTextStream &out, Made *made,
                               EVyrBuildRecord::FileStates *copied)
{
    // There are two ways in. A resumed copy is already stamped, so it is only located and planned
    // again, to have its plans for the report; copied stays empty for it. A new one is copied,
    // planned and then written.
    QString &problem = made->problem;
    QString copyResources;
    bool done = true;
    if (resumed) {
        out << "notarize: waiting on submission "
            << EVyrTerminalText::escaped(made->record.notarySubmission)
            << ", made by an earlier run of this copy\n";
        done = EVyrBundle::locate(copy, EVyrBundle::BundleOnly, &copyResources, &problem)
            && plan(copyResources, *job.partner, settings.options, &made->plans, &problem);
    } else {
        // Starts from what the run wants and is then corrected to what this copy has been through.
        made->record = job.want;
        done = EVyrBundleCopy::copy(job.source, copy, &made->cloned, &problem);
        // The copy's files are the source's, as read for its digest: only those written since
        // are read again for the copy's digest.
        *copied = done ? EVyrBuildRecord::copiedStates(copy, job.sourceFiles)
                       : EVyrBuildRecord::FileStates();
        // Every write stays inside the copy.
        EVyrStamp::Options copyOptions = job.copyOptions;
        copyOptions.bundle = copy;
        // After a failed step the rest are skipped, so problem keeps the text of the first
        // failure.
        done = done && EVyrBundle::locate(copy, EVyrBundle::BundleOnly, &copyResources, &problem)
            && plan(copyResources, *job.partner, copyOptions, &made->plans, &problem)
            && EVyrStamp::apply(copyResources, made->plans, copyOptions, &problem);
        if (done && EVyrTestHook::failsAt("partner")) {
            problem = copy + QLatin1String(": stopped by the test hook");
            done = false;
        }
        // The languages come from the plans, so they are known only now; a plan with an empty code
        // adds none.
        for (const EVyrStamp::FilePlan &filePlan : std::as_const(made->plans))
            if (!filePlan.code.isEmpty())
                made->record.languages << filePlan.code;
        // No shipping step has been done on this copy yet. Without this, a run that does not ship,
        // or one that stops midway, would hold results in its record that belong to want alone.
        made->record.signIdentity.clear();
        made->record.notaryStatus.clear();
        made->record.stapled = false;
        made->record.diskImage.clear();
    }
    return done;
}

bool EVyrStampBatch::shipCopy(const Settings &settings, const Job &job, const QString &copy,
                              EVyrStampSlots::Held *turn, QTextStream &out, Made *made,
                              EVyrBuildRecord::FileStates *copied)
{
    QString &problem = made->problem;
    // Set before the first step, so that a failure in any of them counts as a shipping failure:
    // makeInParallel() stops the batch when its lead partner fails with this set and no submission
    // pending.
    made->shipped = true;
    // A refused submission's log beside the output, OUT/<partner>.notary-log.json.
    EVyrStampSign::Turn shipping {turn,
                                  job.submissions,
                                  {},
                                  job.outDir + QLatin1Char('/') + job.partner->name
                                      + QLatin1String(".notary-log.json")};
    // The id kept beside the copy as soon as the service has it, in a record of the copy
    // as it was submitted, so that a rerun waits on it.
    shipping.submitted = [&](const QString &id, QString *error) {
        // Works on a copy of the record, so made->record itself is left for ship() to fill in.
        EVyrBuildRecord submitted = made->record;
        submitted.notarySubmission = id;
        submitted.notaryStatus = EVyrStampNotary::inProgress();
        // submittedWork() compares this digest with the files it finds on the next run, so a
        // record is not written without one.
        submitted.copyDigest = EVyrBuildRecord::treeDigest(copy, error, copied);
        if (submitted.copyDigest.isEmpty() || !submitted.write(copy, error))
            return false;
        // The callback is optional, and is told only once the record is on disk and a rerun could
        // find the submission.
        if (job.submitted)
            job.submitted();
        return true;
    };
    const bool done = EVyrStampSign::ship(copy, settings.shipping, out, &made->record, &problem,
                                          &made->signStatus, shipping);
    // Not answered: kept for a rerun to wait on.
    made->submitted = !done && made->record.notaryStatus == EVyrStampNotary::inProgress();
    // From here submitted has two effects: placeCopy() keeps the work folder, and makePartner()
    // passes it on as pending, so a waiting lead does not stop the batch.
    if (made->submitted) {
        problem += QLatin1String("; submission ") + made->record.notarySubmission
            + QLatin1String(" is with the notary service: run again with --skip-existing to "
                            "wait on it");
    }
    return done;
}

bool EVyrStampBatch::placeCopy(const Job &job, const QString &finalDir, const QString &bundleName,
                               const QString &work, const QString &copy, bool done, Made *made)
{
    QString &problem = made->problem;
    // Still a path in the work folder at this point; it is the source of the image's move below.
    const QString image = made->record.diskImage;
    // With no new image, the name an earlier one would have is still worked out, "Tool.dmg" for
    // "Tool.app", so that an old image is moved aside and does not stay beside a copy it was not
    // made from.
    const QString finalImage = image.isEmpty()
        ? finalDir + QLatin1Char('/') + QFileInfo(bundleName).completeBaseName()
            + QLatin1String(".dmg")
        : finalDir + QLatin1Char('/') + QFileInfo(image).fileName();
    // Only the file name is recorded, which is how staleness() finds the image beside the bundle.
    made->record.diskImage = image.isEmpty() ? QString() : QFileInfo(image).fileName();
    const QString record = EVyrBuildRecord::pathFor(job.finalBundle);
    // The old record leaves first and the new one arrives last, so a run cut off in between leaves
    // a copy without a record, which staleness() reports, and not a record that describes another
    // copy.
    Moves moves;
    // What was there goes aside first (its record, its disk image, the copy), the new copy
    // and its disk image come in, and the record is written last.
    done = done
        && (!present(record) || moves.move(record, work + QLatin1String("/old.record"), &problem))
        && (!present(finalImage)
            || moves.move(finalImage, work + QLatin1String("/old.dmg"), &problem))
        && (!job.exists || moves.move(job.finalBundle, work + QLatin1String("/old"), &problem))
        && moves.move(copy, job.finalBundle, &problem)
        && (image.isEmpty() || moves.move(image, finalImage, &problem));
    // Placed after the moves and before the record, so that a test can drive the undoing of a full
    // set of moves.
    if (done && EVyrTestHook::failsAt("record")) {
        problem = record + QLatin1String(": stopped by the test hook");
        done = false;
    }
    made->placed = done && made->record.write(job.finalBundle, &problem);
    // Has to come before the work folder is removed below: until it is undone, the copy made
    // before lies in there as "old".
    if (!made->placed)
        moves.undo();
    if (!made->submitted) {
        // After success this also deletes the old copy, image and record that were set aside.
        QDir(work).removeRecursively();
        // The failure names no file of the work folder, which is gone now: one in the copy is
        // named in the partner's copy as such, and the copy said not kept.
        if (!made->placed && problem.contains(work)) {
            // The longer path goes first. copy begins with work, so replacing work first would
            // break up every mention of copy and this replacement would find nothing.
            problem.replace(copy, job.partner->name + QLatin1String("'s copy of ") + bundleName);
            problem.replace(work, job.partner->name + QLatin1String("'s work folder"));
            problem += QLatin1String(" (that copy is not kept)");
        }
    }
    // The copy's path is cut from the front and the final one put there:
    // "/out/P/w/Tool.app/Contents/x" becomes "/out/P/Tool.app/Contents/x".
    if (made->placed) {
        // The files as they are named in their final place.
        for (EVyrStamp::FilePlan &filePlan : made->plans)
            filePlan.path = job.finalBundle + filePlan.path.mid(copy.size());
    }
    return made->placed;
}

QString EVyrStampBatch::prefix(int i, int count, const EVyrStamp::Partner &partner)
{
    // i counts from 0, so the first of three partners gets "[1/3] name: ". The name is filled in
    // last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("[%1/%2] %3: ")
        .arg(i + 1)
        .arg(count)
        .arg(EVyrTerminalText::escaped(partner.name));
}

EVyrStampBatch::Outcome EVyrStampBatch::keptOutcome(const Settings &settings, const Job &job, int i,
                                                    int count)
{
    Outcome outcome;
    const EVyrStamp::Partner &partner = *job.partner;
    Made result;
    outcome.kind = Outcome::Kept;
    if (!settings.quiet)
        outcome.lines = prefix(i, count, partner)
            + QLatin1String("kept, made before from this source, with this data and these "
                            "steps\n");
    // staleness() read the record into a variable of its own, so it is read again here for the
    // report's entry.
    EVyrBuildRecord::read(job.finalBundle, &result.record, &result.problem);
    if (settings.report)
        outcome.entry = EVyrStampReport::serialized(
            {partner.name,
             job.finalBundle,
             QStringLiteral("skipped"),
             QStringLiteral("kept: made before from this source, with this data "
                            "and these steps"),
             {},
             QString(),
             0,
             result.record.toJson(),
             {}});
    return outcome;
}

QByteArray EVyrStampBatch::reportEntry(const Settings &settings, const Job &job, const Made &result,
                                       const QString &remade)
{
    const EVyrStamp::Partner &partner = *job.partner;
    const QString signCommand = settings.shipping.identity.isEmpty()
        ? QString()
        : EVyrStampSign::commandLines(job.finalBundle, settings.shipping.identity)
              .join(QLatin1String(" && "));
    // A failed partner's entry has the problem in place of the detail, and its path, plans and
    // record are left empty; the sign command and status are given either way.
    return EVyrStampReport::serialized(
        {partner.name,
         result.placed ? job.finalBundle : QString(),
         result.placed ? QStringLiteral("ok") : QStringLiteral("failed"),
         result.placed
             ? (remade.isEmpty() ? QStringLiteral("made") : QLatin1String("remade: ") + remade)
             : result.problem,
         result.placed ? result.plans : QVector<EVyrStamp::FilePlan>(),
         signCommand,
         result.signStatus,
         result.placed ? result.record.toJson() : QJsonObject(),
         {}});
}

EVyrStampBatch::Outcome EVyrStampBatch::makePartner(const Settings &settings, Job job, int i,
                                                    int count)
{
    Outcome outcome;
    const EVyrStamp::Partner &partner = *job.partner;
    QElapsedTimer timer;
    timer.start();
    // job was passed by value, so these fields are set for this partner alone while other threads
    // work on theirs.
    job.finalBundle =
        job.outDir + QLatin1Char('/') + partner.name + QLatin1Char('/') + job.bundleName;
    job.exists = present(job.finalBundle);
    job.want.partnerDigest = EVyrBuildRecord::partnerDigestOf(partner.agent);
    // The steps' commands and the result line; with --quiet only a failure.
    QString steps;
    QTextStream progress(&steps, QIODevice::WriteOnly);
    Made result;
    QString remade;
    // With --skip-existing a copy that matches is kept, even if --force is given too; a stale one
    // is remade without needing --force. With neither option an existing copy is an error, and
    // makeOne() is not reached.
    if (job.exists && settings.skipExisting) {
        remade = staleness(job.finalBundle, job.want);
        if (remade.isEmpty())
            return keptOutcome(settings, job, i, count);
    } else if (job.exists && !settings.force) {
        result.problem = job.finalBundle
            + QLatin1String(" exists already; remove it, or give --force to replace it or "
                            "--skip-existing to keep it");
    }
    // The returned bool is not needed: result.placed and result.problem carry the same answer.
    if (result.problem.isEmpty())
        makeOne(settings, job, progress, &result);
    progress.flush();
    outcome.shipped = result.shipped;
    outcome.pending = result.submitted;
    outcome.problem = result.problem;
    if (!settings.quiet)
        outcome.lines = steps;
    if (result.placed) {
        outcome.kind = Outcome::Placed;
        const EVyrStampSign::Shipping &shipping = settings.shipping;
        // Appends, so the steps' commands already in lines stay in front of the result.
        QTextStream line(&outcome.lines, QIODevice::Append);
        // The separators depend on which step is the last: with neither identity, profile nor
        // image it reads "ok, cloned and stamped in 40 ms", with an identity alone "ok, cloned,
        // stamped and signed", and with all three "ok, cloned, stamped, signed, notarized and
        // packaged".
        if (!settings.quiet)
            line << prefix(i, count, partner) << "ok, " << (result.cloned ? "cloned" : "copied")
                 << (shipping.identity.isEmpty() ? " and stamped" : ", stamped")
                 << (shipping.identity.isEmpty()      ? ""
                         : shipping.profile.isEmpty() ? " and signed"
                                                      : ", signed")
                 << (shipping.profile.isEmpty() ? ""
                         : shipping.dmg         ? ", notarized"
                                                : " and notarized")
                 << (shipping.dmg ? " and packaged" : "") << " in " << timer.elapsed() << " ms"
                 << (remade.isEmpty()
                         ? QString()
                         : QLatin1String("; remade: ") + EVyrTerminalText::escaped(remade))
                 << '\n';
    } else {
        outcome.kind = Outcome::Failed;
        // rmdir removes only an empty folder, so one that holds an earlier copy or a waiting
        // submission stays.
        QDir().rmdir(QFileInfo(job.finalBundle).absolutePath()); // an empty partner folder goes
        // Added under --quiet as well, where it is the only line the partner gives.
        outcome.lines += prefix(i, count, partner) + QLatin1String("FAILED: ")
            + EVyrTerminalText::escaped(result.problem)
            + (job.exists ? QLatin1String("; the copy made before is as it was") : QString())
            + QLatin1Char('\n');
    }
    if (!settings.report)
        return outcome;
    // Built last, when placeCopy() has already given the plans their final paths.
    outcome.entry = reportEntry(settings, job, result, remade);
    return outcome;
}
