/*
 * Makes one stamped copy of a source bundle per partner under an output folder. A run first
 * refuses what would spoil it as a whole, then plans each partner of its shard against the source,
 * and only then starts copying. Each copy is stamped in a temporary work folder inside the
 * partner's own folder, renamed to its final name once it reads back right, and signed there if
 * asked. A partner's failure is carried as a non-empty problem text, which turns off the steps
 * after it while the other partners go on.
 */
#include "evyrstampbatch.h"

#include "evyrbundle.h"
#include "evyrbundlecopy.h"
#include "evyrstampsign.h"
#include "evyrtesthook.h"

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
#include <unistd.h>

namespace {

QString reason()
{
    // errno keeps the reason only until another call sets it, so this belongs directly after the
    // call that failed.
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool inside(const QString &path, const QString &folder)
{
    // The added slash keeps a sibling with a longer name out: "/a/App.app2" is not inside
    // "/a/App.app", while "/a/App.app/x" is.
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
    // Links are skipped here and below, so the recursive removal is not started through a link
    // that leads out of the output folder.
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
    // The notes planPut gives about what it leaves out are dropped here; a batch prints refusals
    // only.
    return EVyrStamp::planPut(resources, partner.agent, options, plans, &notes, error);
}

} // namespace

// Refused means that no partner was copied, with the reason in *error. Failures of single partners
// go to out and to the report instead, and make the result SomeFailed. *made is zeroed at the
// start, so an early return leaves it at 0.
EVyrStampBatch::Status EVyrStampBatch::run(const Settings &settings,
                                           const QVector<EVyrStamp::Partner> &partners,
                                           QTextStream &out, QString *error, int *made)
{
    int done = 0;
    if (made)
        *made = 0;
    // The real folders, so that a link given as the bundle copies the bundle, not the link.
    const QString bundle = QFileInfo(settings.bundle).canonicalFilePath();
    QString resources;
    // canonicalFilePath is empty for a path that does not exist; the path as given is passed on
    // then, so that locate has something to look up and report on.
    if (!EVyrBundle::locate(bundle.isEmpty() ? settings.bundle : bundle, EVyrBundle::BundleOnly,
                            &resources, error))
        return Refused;
    if (!QDir().mkpath(settings.outDir)) {
        *error = settings.outDir + QLatin1String(": cannot make the folder");
        return Refused;
    }
    // Resolved only after mkpath, as a missing folder has no canonical path. Both sides of the
    // comparison below must be real paths, or a link could hide that the output lies within the
    // bundle.
    const QString outDir = QFileInfo(settings.outDir).canonicalFilePath();
    if (inside(outDir, bundle)) {
        *error = settings.outDir + QLatin1String(" is inside the bundle ") + bundle
            + QLatin1String(": each copy would hold the copies before it; give a folder "
                            "outside the bundle");
        return Refused;
    }
    if (!settings.options.dryRun) {
        // Making and removing one folder shows up front that the output folder can be written, so
        // a missing permission is told once and not by each partner.
        const QString probe = makeWorkFolder(outDir, error);
        if (probe.isEmpty())
            return Refused;
        QDir().rmdir(probe);
        removeLeftovers(outDir);
    }

    // Names that differ only in letter case are one folder on a Mac's volume.
    QHash<QString, QString> folded;
    for (const EVyrStamp::Partner &partner : partners) {
        if (!partner.problem.isEmpty())
            continue;
        const QString key = partner.name.toCaseFolded();
        // The same spelling twice passes here; only different spellings of one folded name clash,
        // as "Acme" and "ACME", which both fold to "acme". The whole list is looked at and not
        // just this shard's part, so every shard refuses the same list.
        if (folded.contains(key) && folded.value(key) != partner.name) {
            *error = QLatin1String("the partner names \"") + folded.value(key)
                + QLatin1String("\" and \"") + partner.name
                + QLatin1String("\" differ only in letter case, and a Mac's volume takes them "
                                "for one folder: rename one of them");
            return Refused;
        }
        folded.insert(key, partner.name);
    }

    // Every partner is checked against the source first: one that would be refused is said at
    // once and made by no one.
    const QString bundleName = QFileInfo(bundle).fileName();
    const int count = int(partners.size());
    const auto prefix = [count](int i, const EVyrStamp::Partner &partner) {
        return QStringLiteral("[%1/%2] %3: ")
            .arg(i + 1)
            .arg(count)
            .arg(partner.name.isEmpty() ? QStringLiteral("(no name)") : partner.name);
    };
    QVector<QString> problems(count);
    // These plans name files of the source bundle, so they serve the check and the dry run's diff
    // only; each copy is planned anew with its own paths.
    QVector<QVector<EVyrStamp::FilePlan>> planned(count);
    QSet<QString> sourceProblems; // of partners whose own data is fine
    int checked = 0;
    // A shard takes the partners whose index in the list is K-1 modulo N.
    const auto mine = [&settings](int i) {
        // shardIndex counts from 1: with shardCount 3 and shardIndex 2, i % 3 must be 1, which
        // takes i = 1, 4, 7, shown as 2, 5 and 8 in the progress lines.
        return settings.shardCount <= 1 || i % settings.shardCount == settings.shardIndex - 1;
    };
    for (int i = 0; i < count; ++i) {
        problems[i] = partners.at(i).problem;
        if (!problems[i].isEmpty() || !mine(i))
            continue;
        ++checked;
        if (!plan(resources, partners.at(i), settings.options, &planned[i], &problems[i]))
            sourceProblems.insert(problems[i]);
    }
    // The texts must be identical and as many as the partners checked. With five partners, two of
    // them bad in their own data, three equal refusals stop the run; if one of the three can be
    // planned, the count is 2 and the failures are told one by one.
    if (checked > 0 && sourceProblems.size() == 1
        && std::count(problems.cbegin(), problems.cend(), *sourceProblems.cbegin()) == checked) {
        // Every partner meets the same fault of the source bundle: said once.
        *error = *sourceProblems.cbegin() + QLatin1String(" (every partner would fail so)");
        return Refused;
    }
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        if (!mine(i))
            continue;
        const EVyrStamp::Partner &partner = partners.at(i);
        const QVector<EVyrStamp::FilePlan> &plans = planned.at(i);
        // Tested before dryRun, so a dry run counts and reports refusals too. The copying loop
        // skips these partners, which keeps them from being counted twice.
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
                                      0});
        } else if (settings.options.dryRun) {
            out << prefix(i, partner) << "would change:\n" << EVyrStamp::diff(plans);
            out.flush();
        }
    }
    if (settings.options.dryRun)
        return failed ? SomeFailed : Done;

    QElapsedTimer all;
    all.start();
    EVyrStamp::Options copyOptions = settings.options;
    copyOptions.syncFolders = false;
    for (int i = 0; i < count; ++i) {
        if (!problems.at(i).isEmpty() || !mine(i))
            continue;
        const EVyrStamp::Partner &partner = partners.at(i);
        QElapsedTimer timer;
        timer.start();
        QString problem;
        const QString finalDir = outDir + QLatin1Char('/') + partner.name;
        const QString finalBundle = finalDir + QLatin1Char('/') + bundleName;
        // QFileInfo::exists follows links and is false for a broken one, which still occupies the
        // name; hence the second test.
        const bool exists = QFileInfo::exists(finalBundle) || QFileInfo(finalBundle).isSymLink();
        bool cloned = false;
        if (exists && settings.skipExisting) {
            // Kept only when it reads back as this partner's data.
            QString copyResources;
            QVector<EVyrStamp::FilePlan> plans;
            bool same =
                EVyrBundle::locate(finalBundle, EVyrBundle::BundleOnly, &copyResources, &problem)
                && plan(copyResources, partner, settings.options, &plans, &problem);
            // Planning the stamp against the existing copy doubles as the comparison: if no file
            // would change, the copy already holds this partner's data.
            for (const EVyrStamp::FilePlan &filePlan : std::as_const(plans))
                same = same && !EVyrStamp::changes(filePlan);
            if (same) {
                ++done;
                out << prefix(i, partner) << "kept, made before and reading back as asked\n";
                if (settings.report)
                    settings.report->add({partner.name,
                                          finalBundle,
                                          QStringLiteral("skipped"),
                                          QStringLiteral("made before, reads back as asked"),
                                          {},
                                          QString(),
                                          0});
                out.flush();
                continue;
            }
            if (problem.isEmpty())
                problem = finalBundle
                    + QLatin1String(" was made before with other data; --force replaces it");
        } else if (exists && !settings.force) {
            problem = finalBundle
                + QLatin1String(" exists already; remove it, or give --force to replace it or "
                                "--skip-existing to keep it");
        }
        if (problem.isEmpty() && !QDir().mkpath(finalDir))
            problem = finalDir + QLatin1String(": cannot make the folder");
        QString work;
        QVector<EVyrStamp::FilePlan> madePlans;
        // The work folder lies in the partner's folder because rename works only within one file
        // system, and the finished copy has to arrive in one step.
        if (problem.isEmpty())
            work = makeWorkFolder(finalDir, &problem);
        if (!work.isEmpty()) {
            // Made beside its final place and moved there only when it reads back right, so
            // a failed partner leaves nothing behind.
            const QString copy = work + QLatin1Char('/') + bundleName;
            QString copyResources;
            QVector<EVyrStamp::FilePlan> &plans = madePlans;
            // Each condition is a step, and the first that fails ends the chain. The empty
            // branches are those where the called function has already filled problem. An earlier
            // copy is moved away only after the new one is stamped and read back, since rename
            // cannot replace a folder that has contents.
            if (!EVyrBundleCopy::copy(bundle, copy, &cloned, &problem)) {
            } else if (!EVyrBundle::locate(copy, EVyrBundle::BundleOnly, &copyResources, &problem)
                       || !plan(copyResources, partner, settings.options, &plans, &problem)
                       || !EVyrStamp::apply(copyResources, plans, copyOptions, &problem)) {
            } else if (EVyrTestHook::failsAt("partner")) {
                problem = copy + QLatin1String(": stopped by the test hook");
            } else if (exists
                       && ::rename(QFile::encodeName(finalBundle).constData(),
                                   QFile::encodeName(work + QLatin1String("/old")).constData())
                           != 0) {
                problem =
                    finalBundle + QLatin1String(": cannot move the old copy away: ") + reason();
            } else if (::rename(QFile::encodeName(copy).constData(),
                                QFile::encodeName(finalBundle).constData())
                       != 0) {
                // The message is built before the rename that puts the old copy back, as that call
                // may overwrite errno.
                problem = finalBundle + QLatin1String(": cannot move the stamped copy there: ")
                    + reason();
                // The copy made before goes back in its place.
                if (exists)
                    ::rename(QFile::encodeName(work + QLatin1String("/old")).constData(),
                             QFile::encodeName(finalBundle).constData());
            }
            // Takes away a failed copy or, after a success, the replaced one kept as "old". It
            // must stay behind the put-back above, which fetches "old" out of this folder.
            QDir(work).removeRecursively();
        }
        const bool signs = problem.isEmpty() && settings.sign;
        bool signedOk = true;
        // Signing works on the bundle in its final place, after the work folder and any replaced
        // copy are gone, so a failure here leaves the partner without a bundle.
        if (signs && !settings.sign(finalBundle, &problem)) {
            // A copy that is not signed is no build to ship: it goes.
            signedOk = false;
            QDir(finalBundle).removeRecursively();
            problem += QLatin1String("; the copy is removed");
        }
        if (problem.isEmpty()) {
            ++done;
            out << prefix(i, partner) << "ok, " << (cloned ? "cloned" : "copied")
                << " and stamped in " << timer.elapsed() << " ms\n";
        } else {
            ++failed;
            // rmdir refuses a folder with contents, so an earlier copy that was kept stays.
            QDir().rmdir(finalDir); // an empty partner folder goes too
            out << prefix(i, partner) << "FAILED: " << problem << '\n';
        }
        if (settings.report) {
            // The files as they are named in their final place.
            const QString copyPrefix = work + QLatin1Char('/') + bundleName;
            for (EVyrStamp::FilePlan &made : madePlans)
                made.path = finalBundle + made.path.mid(copyPrefix.size());
            // The plans are listed for a finished copy and also when only signing failed, since
            // the stamping itself had succeeded. The last value is 1 only for a failed signing.
            settings.report->add(
                {partner.name, problem.isEmpty() ? finalBundle : QString(),
                 problem.isEmpty() ? QStringLiteral("ok") : QStringLiteral("failed"),
                 problem.isEmpty() ? QStringLiteral("made") : problem,
                 problem.isEmpty() || !signedOk ? madePlans : QVector<EVyrStamp::FilePlan>(),
                 signs ? EVyrStampSign::commandLines(finalBundle, settings.signIdentity)
                             .join(QLatin1String(" && "))
                       : QString(),
                 signedOk ? 0 : 1});
        }
        out.flush();
    }
    // Copies kept by skipExisting count as made, here and in *made.
    out << "batch: " << done << " made, " << failed << " failed, in " << all.elapsed() << " ms\n";
    if (made)
        *made = done;
    return failed ? SomeFailed : Done;
}
