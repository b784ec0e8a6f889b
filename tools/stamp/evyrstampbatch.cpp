#include "evyrstampbatch.h"

#include "evyrbundle.h"
#include "evyrbundlecopy.h"
#include "evyrstampsign.h"
#include "evyrtesthook.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool inside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// A new folder of a recognisable name in parent; empty, with the reason, when none can be
// made.
QString makeWorkFolder(const QString &parent, QString *error)
{
    QByteArray name = QFile::encodeName(parent + QLatin1Char('/') + EVyrStampBatch::workMark()
                                        + QLatin1String("XXXXXX"));
    if (!::mkdtemp(name.data())) {
        *error = parent + QLatin1String(": cannot make a work folder there: ") + reason();
        return QString();
    }
    return QFile::decodeName(name);
}

// Removes the work folders an interrupted run left in the partner folders of out.
void removeLeftovers(const QString &out)
{
    const QStringList partners =
        QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &partner : partners) {
        const QString folder = out + QLatin1Char('/') + partner;
        const QStringList work =
            QDir(folder).entryList({EVyrStampBatch::workMark() + QLatin1String("??????")},
                                   QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
        for (const QString &name : work)
            QDir(folder + QLatin1Char('/') + name).removeRecursively();
        QDir(out).rmdir(partner); // only when that leaves it empty
    }
}

// Plans a partner's stamp of resources; false, with the reason, when it would be refused.
bool plan(const QString &resources, const EVyrStamp::Partner &partner,
          const EVyrStamp::Options &options, QVector<EVyrStamp::FilePlan> *plans, QString *error)
{
    QStringList notes;
    return EVyrStamp::planPut(resources, partner.agent, options, plans, &notes, error);
}

// Makes path and the folders above it; false, with the system's reason.
bool makeFolders(const QString &path, QString *error)
{
    QString made;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        made += (i ? QStringLiteral("/") : QString()) + parts.at(i);
        if (parts.at(i).isEmpty())
            continue;
        if (::mkdir(QFile::encodeName(made).constData(), 0777) != 0 && errno != EEXIST) {
            *error = made + QLatin1String(": cannot make the folder: ") + reason();
            return false;
        }
    }
    if (!QFileInfo(path).isDir()) {
        *error = path + QLatin1String(": cannot make the folder: a file of that name is there");
        return false;
    }
    return true;
}

bool present(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Renames done in order, undone in reverse when a later step fails.
class Moves
{
public:
    bool move(const QString &from, const QString &to, QString *error)
    {
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            *error =
                to + QLatin1String(": cannot move ") + from + QLatin1String(" there: ") + reason();
            return false;
        }
        m_done.append({from, to});
        return true;
    }
    void undo()
    {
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
    EVyrBuildRecord had;
    QString error;
    if (!EVyrBuildRecord::read(bundle, &had, &error))
        return QStringLiteral("it has no build record");
    const QString difference = had.differenceFrom(want);
    if (!difference.isEmpty())
        return difference;
    if (EVyrBuildRecord::treeDigest(bundle, &error) != had.copyDigest)
        return QStringLiteral("its files changed since it was made");
    const QString image = QFileInfo(bundle).absolutePath() + QLatin1Char('/') + had.diskImage;
    if (!had.diskImage.isEmpty()
        && EVyrBuildRecord::fileDigest(image, &error) != had.diskImageDigest)
        return QStringLiteral("its disk image changed since it was made");
    return QString();
}

} // namespace

bool EVyrStampBatch::makeOne(const Settings &settings, const Job &job, QTextStream &out, Made *made)
{
    QString &problem = made->problem;
    const QString finalDir = QFileInfo(job.finalBundle).absolutePath();
    const QString bundleName = QFileInfo(job.finalBundle).fileName();
    if (!makeFolders(finalDir, &problem))
        return false;
    const QString work = makeWorkFolder(finalDir, &problem);
    if (work.isEmpty())
        return false;
    // Made, stamped, read back, signed, notarized and packaged beside its final place, and
    // moved there only when every step asked for is done: a failed or interrupted partner
    // leaves the copy made before as it was.
    const QString copy = work + QLatin1Char('/') + bundleName;
    QString copyResources;
    made->record = job.want;
    bool done = EVyrBundleCopy::copy(job.source, copy, &made->cloned, &problem);
    // The copy's files are the source's, as read for its digest: only those written since are
    // read again for the copy's digest.
    const EVyrBuildRecord::FileStates copied =
        done ? EVyrBuildRecord::copiedStates(copy, job.sourceFiles) : EVyrBuildRecord::FileStates();
    done = done && EVyrBundle::locate(copy, EVyrBundle::BundleOnly, &copyResources, &problem)
        && plan(copyResources, *job.partner, settings.options, &made->plans, &problem)
        && EVyrStamp::apply(copyResources, made->plans, job.copyOptions, &problem);
    if (done && EVyrTestHook::failsAt("partner")) {
        problem = copy + QLatin1String(": stopped by the test hook");
        done = false;
    }
    for (const EVyrStamp::FilePlan &filePlan : std::as_const(made->plans))
        if (!filePlan.code.isEmpty())
            made->record.languages << filePlan.code;
    made->record.signIdentity.clear();
    made->record.notaryStatus.clear();
    made->record.stapled = false;
    made->record.diskImage.clear();
    if (done && settings.ships()) {
        made->shipped = true;
        done = EVyrStampSign::ship(copy, settings.shipping, out, &made->record, &problem,
                                   &made->signStatus);
    }
    out.flush();
    if (done)
        made->record.copyDigest = EVyrBuildRecord::treeDigest(copy, &problem, &copied);
    done = done && !made->record.copyDigest.isEmpty();

    const QString image = made->record.diskImage;
    const QString finalImage = image.isEmpty()
        ? finalDir + QLatin1Char('/') + QFileInfo(bundleName).completeBaseName()
            + QLatin1String(".dmg")
        : finalDir + QLatin1Char('/') + QFileInfo(image).fileName();
    made->record.diskImage = image.isEmpty() ? QString() : QFileInfo(image).fileName();
    const QString record = EVyrBuildRecord::pathFor(job.finalBundle);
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
    if (done && EVyrTestHook::failsAt("record")) {
        problem = record + QLatin1String(": stopped by the test hook");
        done = false;
    }
    made->placed = done && made->record.write(job.finalBundle, &problem);
    if (!made->placed)
        moves.undo();
    QDir(work).removeRecursively();
    if (made->placed) {
        // The files as they are named in their final place.
        for (EVyrStamp::FilePlan &filePlan : made->plans)
            filePlan.path = job.finalBundle + filePlan.path.mid(copy.size());
    }
    return made->placed;
}

EVyrStampBatch::Status EVyrStampBatch::run(const Settings &settings,
                                           const QVector<EVyrStamp::Partner> &partners,
                                           QTextStream &out, QString *error, int *made)
{
    int done = 0;
    int kept = 0;
    if (made)
        *made = 0;
    // The real folders, so that a link given as the bundle copies the bundle, not the link.
    const QString bundle = QFileInfo(settings.bundle).canonicalFilePath();
    QString resources;
    if (!EVyrBundle::locate(bundle.isEmpty() ? settings.bundle : bundle, EVyrBundle::BundleOnly,
                            &resources, error))
        return Refused;
    const QString bundleName = QFileInfo(bundle).fileName();
    // Every name is checked before the output folder is made.
    if (!EVyrStamp::checkNames(partners, bundleName, error))
        return Refused;
    if (!makeFolders(QDir::cleanPath(settings.outDir), error))
        return Refused;
    const QString outDir = QFileInfo(settings.outDir).canonicalFilePath();
    if (inside(outDir, bundle)) {
        *error = settings.outDir + QLatin1String(" is inside the bundle ") + bundle
            + QLatin1String(": each copy would hold the copies before it; give a folder "
                            "outside the bundle");
        return Refused;
    }
    if (!settings.options.dryRun) {
        const QString probe = makeWorkFolder(outDir, error);
        if (probe.isEmpty())
            return Refused;
        QDir().rmdir(probe);
        removeLeftovers(outDir);
    }

    // Every partner is checked against the source first: one that would be refused is said at
    // once and made by no one.
    const int count = int(partners.size());
    const auto prefix = [count](int i, const EVyrStamp::Partner &partner) {
        return QStringLiteral("[%1/%2] %3: ").arg(i + 1).arg(count).arg(partner.name);
    };
    QVector<QString> problems(count);
    QVector<QVector<EVyrStamp::FilePlan>> planned(count);
    QSet<QString> distinct;
    int checked = 0;
    // A shard takes the partners whose index in the list is K-1 modulo N.
    const auto mine = [&settings](int i) {
        return inShard(i, settings.shardIndex, settings.shardCount);
    };
    for (int i = 0; i < count; ++i) {
        if (!mine(i))
            continue;
        ++checked;
        problems[i] = partners.at(i).problem;
        if (problems[i].isEmpty())
            plan(resources, partners.at(i), settings.options, &planned[i], &problems[i]);
        if (!problems[i].isEmpty())
            distinct.insert(problems[i]);
    }
    if (checked > 0 && distinct.size() == 1
        && std::count(problems.cbegin(), problems.cend(), *distinct.cbegin()) == checked) {
        // Every partner meets the same fault: said once, nothing made.
        *error = *distinct.cbegin() + QLatin1String(" (every partner would fail so)");
        return Refused;
    }
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        if (!mine(i))
            continue;
        const EVyrStamp::Partner &partner = partners.at(i);
        if (!problems[i].isEmpty()) {
            ++failed;
            out << prefix(i, partner) << "FAILED: " << problems[i] << '\n';
            out.flush();
            if (settings.report)
                settings.report->add({partner.name,
                                      QString(),
                                      QStringLiteral("failed"),
                                      problems[i],
                                      {},
                                      QString(),
                                      0,
                                      {},
                                      {}});
        } else if (settings.options.dryRun) {
            out << prefix(i, partner) << "would change:\n" << EVyrStamp::diff(planned.at(i));
            out.flush();
        }
    }
    if (settings.options.dryRun)
        return failed ? SomeFailed : Done;

    QElapsedTimer all;
    all.start();
    // --quiet: the lines of partners made or kept, and the steps' commands, go nowhere.
    QString dropped;
    QTextStream nowhere(&dropped, QIODevice::WriteOnly);
    QTextStream &progress = settings.quiet ? nowhere : out;
    Job job;
    job.source = bundle;
    job.copyOptions = settings.options;
    job.copyOptions.syncFolders = false;
    // What every copy of this run is made from and with.
    job.want.toolVersion = EVyrBuildRecord::currentToolVersion();
    job.want.sourceDigest = EVyrBuildRecord::treeDigest(bundle, error, nullptr, &job.sourceFiles);
    if (job.want.sourceDigest.isEmpty())
        return Refused;
    job.want.options = EVyrBuildRecord::optionsOf(settings.options);
    job.want.signIdentity = settings.shipping.identity;
    job.want.notaryStatus =
        settings.shipping.profile.isEmpty() ? QString() : QStringLiteral("Accepted");
    job.want.stapled = !settings.shipping.profile.isEmpty();
    job.want.diskImage = settings.shipping.dmg ? QStringLiteral("asked") : QString();
    bool shipped = false; // a partner of this run has reached the shipping steps
    for (int i = 0; i < count; ++i) {
        if (!problems.at(i).isEmpty() || !mine(i))
            continue;
        const EVyrStamp::Partner &partner = partners.at(i);
        QElapsedTimer timer;
        timer.start();
        job.partner = &partner;
        job.finalBundle = outDir + QLatin1Char('/') + partner.name + QLatin1Char('/') + bundleName;
        job.exists = present(job.finalBundle);
        job.want.partnerDigest = EVyrBuildRecord::partnerDigestOf(partner.agent);
        Made result;
        QString remade;
        if (job.exists && settings.skipExisting) {
            remade = staleness(job.finalBundle, job.want);
            if (remade.isEmpty()) {
                ++kept;
                progress << prefix(i, partner)
                         << "kept, made before from this source, with this data and these steps\n";
                out.flush();
                if (settings.report) {
                    EVyrBuildRecord::read(job.finalBundle, &result.record, &result.problem);
                    settings.report->add({partner.name,
                                          job.finalBundle,
                                          QStringLiteral("skipped"),
                                          QStringLiteral("kept: made before from this source, "
                                                         "with this data and these steps"),
                                          {},
                                          QString(),
                                          0,
                                          result.record.toJson(),
                                          {}});
                }
                continue;
            }
        } else if (job.exists && !settings.force) {
            result.problem = job.finalBundle
                + QLatin1String(" exists already; remove it, or give --force to replace it or "
                                "--skip-existing to keep it");
        }
        if (result.problem.isEmpty())
            makeOne(settings, job, progress, &result);
        dropped.clear();
        if (result.placed) {
            ++done;
            const EVyrStampSign::Shipping &steps = settings.shipping;
            progress << prefix(i, partner) << "ok, " << (result.cloned ? "cloned" : "copied")
                     << (steps.identity.isEmpty() ? " and stamped" : ", stamped")
                     << (steps.identity.isEmpty()      ? ""
                             : steps.profile.isEmpty() ? " and signed"
                                                       : ", signed")
                     << (steps.profile.isEmpty() ? ""
                             : steps.dmg         ? ", notarized"
                                                 : " and notarized")
                     << (steps.dmg ? " and packaged" : "") << " in " << timer.elapsed() << " ms"
                     << (remade.isEmpty() ? QString() : QLatin1String("; remade: ") + remade)
                     << '\n';
        } else {
            ++failed;
            QDir().rmdir(QFileInfo(job.finalBundle).absolutePath()); // an empty partner folder goes
            out << prefix(i, partner) << "FAILED: " << result.problem
                << (job.exists ? "; the copy made before is as it was" : "") << '\n';
        }
        if (settings.report) {
            const QString signCommand = settings.shipping.identity.isEmpty()
                ? QString()
                : EVyrStampSign::commandLines(job.finalBundle, settings.shipping.identity)
                      .join(QLatin1String(" && "));
            settings.report->add({partner.name,
                                  result.placed ? job.finalBundle : QString(),
                                  result.placed ? QStringLiteral("ok") : QStringLiteral("failed"),
                                  result.placed
                                      ? (remade.isEmpty() ? QStringLiteral("made")
                                                          : QLatin1String("remade: ") + remade)
                                      : result.problem,
                                  result.placed ? result.plans : QVector<EVyrStamp::FilePlan>(),
                                  signCommand,
                                  result.signStatus,
                                  result.placed ? result.record.toJson() : QJsonObject(),
                                  {}});
        }
        out.flush();
        if (!result.placed && result.shipped && !shipped) {
            // The signing identity, the notary profile or the disk image failed on the first
            // partner that reached them: every other would fail alike, and is not tried.
            *error = partner.name + QLatin1String(": ") + result.problem
                + QLatin1String(" (the first partner signed, notarized or packaged in this run "
                                "failed so, and every other would: none of them was made)");
            return Refused;
        }
        shipped = shipped || result.shipped;
    }
    out << "batch: " << done << " made, " << kept << " kept, " << failed << " failed, in "
        << all.elapsed() << " ms\n";
    if (made)
        *made = done;
    return failed ? SomeFailed : Done;
}

bool EVyrStampBatch::parseShard(const QString &text, int *index, int *count, QString *error)
{
    *index = 1;
    *count = 1;
    if (text.isEmpty())
        return true;
    // K/N: the K-th of N jobs, as a CI matrix numbers them.
    const QStringList parts = text.split(QLatin1Char('/'));
    bool indexOk = false;
    bool countOk = false;
    if (parts.size() == 2) {
        *index = parts.at(0).toInt(&indexOk);
        *count = parts.at(1).toInt(&countOk);
    }
    if (!indexOk || !countOk || *count < 1 || *index < 1 || *index > *count) {
        *error = QLatin1String("--shard ") + text
            + QLatin1String(": give K/N with 1 <= K <= N, as in --shard 2/4");
        return false;
    }
    return true;
}
