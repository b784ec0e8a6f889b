#include "evyrstampbatch.h"

#include "evyrbundle.h"
#include "evyrstampbatch_p.h"
#include "evyrstampsign.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace EVyrStampBatchHelpers;

namespace {

bool inside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Removes the work folders an interrupted run left in the partner folders of out; with
// keepSubmitted, not those that hold a copy submitted to the notary service (and its record),
// on whose answer the run waits.
void removeLeftovers(const QString &out, bool keepSubmitted)
{
    const QStringList partners =
        QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &partner : partners) {
        const QString folder = out + QLatin1Char('/') + partner;
        const QStringList work =
            QDir(folder).entryList({EVyrStampBatch::workMark() + QLatin1String("??????")},
                                   QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
        for (const QString &name : work) {
            QDir leftover(folder + QLatin1Char('/') + name);
            if (!keepSubmitted
                || leftover.entryList({QStringLiteral("*.evyr-build.json")}).isEmpty())
                leftover.removeRecursively();
        }
        QDir(out).rmdir(partner); // only when that leaves it empty
    }
}

} // namespace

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
        return EVyrStampExit::Failure;
    const QString bundleName = QFileInfo(bundle).fileName();
    // Every name is checked before the output folder is made.
    if (!EVyrStamp::checkNames(partners, bundleName, error))
        return EVyrStampExit::Failure;
    if (!makeFolders(QDir::cleanPath(settings.outDir), error))
        return EVyrStampExit::Failure;
    const QString outDir = QFileInfo(settings.outDir).canonicalFilePath();
    if (inside(outDir, bundle)) {
        *error = settings.outDir + QLatin1String(" is inside the bundle ") + bundle
            + QLatin1String(": each copy would hold the copies before it; give a folder "
                            "outside the bundle");
        return EVyrStampExit::Failure;
    }
    if (!settings.options.dryRun) {
        const QString probe = makeWorkFolder(outDir, error);
        if (probe.isEmpty())
            return EVyrStampExit::Failure;
        QDir().rmdir(probe);
        removeLeftovers(outDir, settings.skipExisting);
    }

    // Every partner is checked against the source first: one that would be refused is said at
    // once and made by no one. (The plans are made again where they are used: a list of any
    // length is checked in the memory of one partner.)
    const int count = int(partners.size());
    QVector<QString> problems(count);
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
        QVector<EVyrStamp::FilePlan> plans;
        if (problems[i].isEmpty())
            plan(resources, partners.at(i), settings.options, &plans, &problems[i]);
        if (!problems[i].isEmpty())
            distinct.insert(problems[i]);
    }
    if (checked > 0 && distinct.size() == 1
        && std::count(problems.cbegin(), problems.cend(), *distinct.cbegin()) == checked) {
        // Every partner meets the same fault: said once, nothing made.
        *error = *distinct.cbegin() + QLatin1String(" (every partner would fail so)");
        return EVyrStampExit::Failure;
    }
    int failed = 0;
    // The report's partners in the list's order, each written as soon as those before it are:
    // a partner found faulty above at its turn, one made when it is done.
    QHash<int, QByteArray> waiting;
    int nextEntry = 0;
    const auto report = [&](bool all) {
        for (; settings.report && nextEntry < count; ++nextEntry) {
            const int i = nextEntry;
            if (!mine(i))
                continue;
            if (!problems.at(i).isEmpty()) {
                settings.report->add({partners.at(i).name,
                                      QString(),
                                      QStringLiteral("failed"),
                                      problems.at(i),
                                      {},
                                      QString(),
                                      0,
                                      {},
                                      {}});
            } else if (waiting.contains(i)) {
                settings.report->addSerialized(waiting.take(i));
            } else if (!all) {
                break; // not done yet
            }
        }
    };
    for (int i = 0; i < count; ++i) {
        if (!mine(i))
            continue;
        const EVyrStamp::Partner &partner = partners.at(i);
        if (!problems[i].isEmpty()) {
            ++failed;
            out << prefix(i, count, partner) << "FAILED: " << problems[i] << '\n';
            out.flush();
        } else if (settings.options.dryRun) {
            QVector<EVyrStamp::FilePlan> plans;
            plan(resources, partner, settings.options, &plans, &problems[i]);
            out << prefix(i, count, partner) << "would change:\n" << EVyrStamp::diff(plans);
            out.flush();
        }
    }
    if (settings.options.dryRun) {
        report(true);
        return failed ? EVyrStampExit::SomeFailed : EVyrStampExit::Done;
    }

    QElapsedTimer all;
    all.start();
    Job job;
    job.source = bundle;
    job.copyOptions = settings.options;
    job.copyOptions.syncFolders = false;
    // What every copy of this run is made from and with.
    job.want.toolVersion = EVyrBuildRecord::currentToolVersion();
    job.want.sourceDigest = EVyrBuildRecord::treeDigest(bundle, error, nullptr, &job.sourceFiles);
    if (job.want.sourceDigest.isEmpty())
        return EVyrStampExit::Failure;
    job.want.options = EVyrBuildRecord::optionsOf(settings.options);
    job.want.signIdentity = settings.shipping.identity;
    job.want.notaryStatus =
        settings.shipping.profile.isEmpty() ? QString() : QStringLiteral("Accepted");
    job.want.stapled = !settings.shipping.profile.isEmpty();
    job.want.diskImage = settings.shipping.dmg ? QStringLiteral("asked") : QString();
    job.outDir = outDir;
    job.bundleName = bundleName;
    Settings own = settings;
    own.partners = &partners;
    QVector<int> todo;
    for (int i = 0; i < count; ++i) {
        if (problems.at(i).isEmpty() && mine(i))
            todo.append(i);
    }
    // Each partner as it is done: its lines, its counts, its report entry in the list's order.
    bool stopped = false;
    const auto finish = [&](int i, const Outcome &outcome) {
        if (outcome.kind == Outcome::Skipped)
            return;
        out << outcome.lines;
        out.flush();
        done += outcome.kind == Outcome::Placed;
        kept += outcome.kind == Outcome::Kept;
        failed += outcome.kind == Outcome::Failed;
        waiting.insert(i, outcome.entry);
        report(false);
        if (outcome.stops) {
            // The signing identity, the notary profile or the disk image failed on the partner
            // that led: every other would fail alike, and is not tried.
            *error = partners.at(i).name + QLatin1String(": ") + outcome.problem
                + QLatin1String(" (the first partner signed, notarized or packaged in this run "
                                "failed so, and every other would: none of them was made)");
            stopped = true;
        }
    };
    if (!todo.isEmpty())
        makeInParallel(own, job, todo, count, finish);
    report(true);
    if (stopped)
        return EVyrStampExit::Failure;
    out << "batch: " << done << " made, " << kept << " kept, " << failed << " failed, in "
        << all.elapsed() << " ms\n";
    if (made)
        *made = done;
    return failed ? EVyrStampExit::SomeFailed : EVyrStampExit::Done;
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
