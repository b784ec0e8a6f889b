#include "evyrstampbatch.h"

#include "evyrbundle.h"
#include "evyrbundlecopy.h"
#include "evyrstampbatch_p.h"
#include "evyrstampsign.h"
#include "evyrstampverify.h"
#include "evyrterminaltext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace EVyrStampBatchHelpers;

namespace {

bool inside(const QString &path, const QString &folder)
{
    // The added slash keeps a sibling with a longer name out: "/a/App.app2" is not inside
    // "/a/App.app", while "/a/App.app/x" is.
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

// Why the output folder cannot take this run's builds, before anything is written: it holds
// the source (a partner's copy could replace it), or a partner's folder there is a link.
QString outProblem(const EVyrStampBatch::Settings &settings, const QString &bundle,
                   const QVector<EVyrStamp::Partner> &partners)
{
    const QString outDir = QFileInfo(settings.outDir).canonicalFilePath();
    if (outDir.isEmpty())
        return QString(); // not there yet: it holds nothing
    if (inside(bundle, outDir))
        return bundle + QLatin1String(" is inside the output folder ") + outDir
            + QLatin1String(": a partner's copy could replace it, and the source would be lost; "
                            "move the bundle out of it, or give an output folder that does not "
                            "hold it");
    for (int i = 0; i < partners.size(); ++i) {
        if (!EVyrStampBatch::inShard(i, settings.shardIndex, settings.shardCount))
            continue;
        const QString problem = partnerFolderProblem(outDir, partners.at(i).name);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

// Makes the output folder and takes out what an interrupted run left there; its real path,
// or empty, with the reason, when it cannot take the copies.
QString prepareOut(const EVyrStampBatch::Settings &settings, const QString &bundle, QString *error)
{
    if (!makeFolders(QDir::cleanPath(settings.outDir), error))
        return QString();
    const QString outDir = QFileInfo(settings.outDir).canonicalFilePath();
    if (inside(outDir, bundle)) {
        *error = settings.outDir + QLatin1String(" is inside the bundle ") + bundle
            + QLatin1String(": each copy would hold the copies before it; give a folder "
                            "outside the bundle");
        return QString();
    }
    if (!settings.options.dryRun) {
        const QString probe = makeWorkFolder(outDir, error);
        if (probe.isEmpty())
            return QString();
        QDir().rmdir(probe);
        removeLeftovers(outDir, settings.skipExisting);
    }
    return outDir;
}

// Checks the partners of this run (its shard's) against the source bundle's resources:
// problems gets why each one cannot be made, by index. False, with the reason, when every one
// meets the same fault. (The plans are made again where they are used: a list of any length
// is checked in the memory of one partner.)
bool checkPartners(const EVyrStampBatch::Settings &settings,
                   const QVector<EVyrStamp::Partner> &partners, const QString &resources,
                   QVector<QString> *problems, QString *error)
{
    problems->resize(partners.size());
    QVector<int> mine;
    for (int i = 0; i < partners.size(); ++i) {
        if (EVyrStampBatch::inShard(i, settings.shardIndex, settings.shardCount))
            mine.append(i);
    }
    // Each partner planned against the source on --jobs threads: the plans only read it.
    std::atomic<int> next {0};
    const auto work = [&] {
        for (int at = next++; at < mine.size(); at = next++) {
            const int i = mine.at(at);
            QString &problem = (*problems)[i];
            problem = partners.at(i).problem;
            QVector<EVyrStamp::FilePlan> plans;
            if (problem.isEmpty())
                plan(resources, partners.at(i), settings.options, &plans, &problem);
        }
    };
    const int jobs = settings.jobs > 0 ? settings.jobs : QThread::idealThreadCount();
    std::vector<std::thread> threads;
    for (int t = 1; t < std::min(jobs, int(mine.size())); ++t)
        threads.emplace_back(work);
    work();
    for (std::thread &thread : threads)
        thread.join();
    QSet<QString> distinct;
    const int checked = int(mine.size());
    for (int i : std::as_const(mine)) {
        if (!problems->at(i).isEmpty())
            distinct.insert(problems->at(i));
    }
    if (checked > 0 && distinct.size() == 1
        && std::count(problems->cbegin(), problems->cend(), *distinct.cbegin()) == checked) {
        // Every partner meets the same fault: said once, nothing made.
        *error = *distinct.cbegin() + QLatin1String(" (every partner would fail so)");
        return false;
    }
    return true;
}

// A batch's report entries in the list's order, each written as soon as those before it are:
// a partner found faulty before the making at its turn, one made when it is done.
class OrderedReport
{
public:
    OrderedReport(const EVyrStampBatch::Settings &settings,
                  const QVector<EVyrStamp::Partner> &partners, const QVector<QString> &problems)
        : m_settings(settings)
        , m_partners(partners)
        , m_problems(problems)
    { }
    void done(int i, const QByteArray &entry)
    {
        m_waiting.insert(i, entry);
        write(false);
    }
    /// With all, every entry still waiting, past those never done (a batch that stopped).
    void write(bool all)
    {
        EVyrStampReport *report = m_settings.report;
        for (; report && m_next < m_partners.size(); ++m_next) {
            const int i = m_next;
            if (!EVyrStampBatch::inShard(i, m_settings.shardIndex, m_settings.shardCount))
                continue;
            if (!m_problems.at(i).isEmpty())
                report->add({m_partners.at(i).name,
                             QString(),
                             QStringLiteral("failed"),
                             m_problems.at(i),
                             {},
                             QString(),
                             0,
                             {},
                             {}});
            else if (m_waiting.contains(i))
                report->addSerialized(m_waiting.take(i));
            else if (!all)
                break; // not done yet
        }
    }

private:
    const EVyrStampBatch::Settings &m_settings;
    const QVector<EVyrStamp::Partner> &m_partners;
    const QVector<QString> &m_problems;
    QHash<int, QByteArray> m_waiting;
    int m_next = 0;
};

// What the record of every copy of this run must say for a copy made before to be kept.
EVyrBuildRecord wanted(const EVyrStampBatch::Settings &settings)
{
    EVyrBuildRecord want;
    want.toolVersion = EVyrBuildRecord::currentToolVersion();
    want.options = EVyrBuildRecord::optionsOf(settings.options);
    want.signIdentity = settings.shipping.identity;
    want.notaryStatus =
        settings.shipping.profile.isEmpty() ? QString() : QStringLiteral("Accepted");
    want.stapled = !settings.shipping.profile.isEmpty();
    want.diskImage = settings.shipping.dmg ? QStringLiteral("asked") : QString();
    want.asked = {settings.shipping.identity, !settings.shipping.profile.isEmpty(),
                  settings.shipping.dmg};
    return want;
}

// The source bundle's real path (bundle) and its resources, checked with the partners' names
// and the output folder, which is made ready: its real path, or empty with error.
QString sourceAndOut(const EVyrStampBatch::Settings &settings,
                     const QVector<EVyrStamp::Partner> &partners, QString *bundleOut,
                     QString *resources, QString *error)
{
    // The real folders, so that a link given as the bundle copies the bundle, not the link.
    *bundleOut = QFileInfo(settings.bundle).canonicalFilePath();
    const QString &bundle = *bundleOut;
    if (!EVyrBundle::locate(bundle.isEmpty() ? settings.bundle : bundle, EVyrBundle::BundleOnly,
                            resources, error))
        return QString();
    const QString bundleName = QFileInfo(bundle).fileName();
    // Every name is checked before the output folder is made.
    if (!EVyrStamp::checkNames(partners, bundleName, error))
        return QString();
    // Nothing is written for a source with a link out of it, nor into an output folder that
    // holds the source or a linked partner folder.
    *error = EVyrBundleCopy::linkLeadingOut(bundle);
    if (error->isEmpty())
        *error = outProblem(settings, bundle, partners);
    if (!error->isEmpty())
        return QString();
    return prepareOut(settings, bundle, error);
}

} // namespace

int EVyrStampBatch::sayChecked(const Settings &settings, const Settings &checking,
                               const QVector<EVyrStamp::Partner> &partners,
                               const QString &resources, QVector<QString> *checked,
                               QTextStream &out)
{
    QVector<QString> &problems = *checked;
    const int count = int(partners.size());
    // A shard takes the partners whose index in the list is K-1 modulo N.
    const auto mine = [&settings](int i) {
        return inShard(i, settings.shardIndex, settings.shardCount);
    };
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        if (!mine(i))
            continue;
        const EVyrStamp::Partner &partner = partners.at(i);
        if (!problems[i].isEmpty()) {
            ++failed;
            out << prefix(i, count, partner) << "FAILED: " << EVyrTerminalText::escaped(problems[i])
                << '\n';
            out.flush();
        } else if (settings.options.dryRun) {
            QVector<EVyrStamp::FilePlan> plans;
            plan(resources, partner, checking.options, &plans, &problems[i]);
            out << prefix(i, count, partner) << "would change:\n"
                << EVyrTerminalText::escapedLines(EVyrStamp::diff(plans));
            out.flush();
        }
    }
    return failed;
}

bool EVyrStampBatch::makeJob(const Settings &settings, const QString &bundle, const QString &outDir,
                             Job *made, QString *error)
{
    Job &job = *made;
    job.source = bundle;
    job.copyOptions = settings.options;
    job.copyOptions.syncFolders = false;
    // What every copy of this run is made from and with.
    job.want = wanted(settings);
    job.want.sourceDigest = EVyrBuildRecord::treeDigest(bundle, error, nullptr, &job.sourceFiles);
    if (job.want.sourceDigest.isEmpty())
        return false;
    job.want.sourceKeys = EVyrStampVerify::sourceKeys(bundle);
    if (settings.options.merge)
        job.want.sourceAgent = EVyrStampVerify::sourceAgent(bundle);
    job.outDir = outDir;
    job.bundleName = QFileInfo(bundle).fileName();
    return true;
}

EVyrStampBatch::Status EVyrStampBatch::run(const Settings &settings,
                                           const QVector<EVyrStamp::Partner> &partners,
                                           QTextStream &out, QString *error, int *made)
{
    int done = 0;
    int kept = 0;
    if (made)
        *made = 0;
    QString bundle;
    QString resources;
    const QString outDir = sourceAndOut(settings, partners, &bundle, &resources, error);
    if (outDir.isEmpty())
        return EVyrStampExit::Failure;
    // Every partner is checked against the source first: one that would be refused is said at
    // once and made by no one.
    const int count = int(partners.size());
    QVector<QString> problems;
    // (Planned in the source's bounds, as each copy's stamp is in the copy's.)
    Settings checking = settings;
    checking.options.bundle = bundle;
    if (!checkPartners(checking, partners, resources, &problems, error))
        return EVyrStampExit::Failure;
    OrderedReport report(settings, partners, problems);
    int failed = sayChecked(settings, checking, partners, resources, &problems, out);
    if (settings.options.dryRun) {
        report.write(true);
        return failed ? EVyrStampExit::SomeFailed : EVyrStampExit::Done;
    }

    QElapsedTimer all;
    all.start();
    Job job;
    if (!makeJob(settings, bundle, outDir, &job, error))
        return EVyrStampExit::Failure;
    Settings own = settings;
    own.partners = &partners;
    QVector<int> todo;
    for (int i = 0; i < count; ++i) {
        if (problems.at(i).isEmpty() && inShard(i, settings.shardIndex, settings.shardCount))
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
        report.done(i, outcome.entry);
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
    report.write(true);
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
