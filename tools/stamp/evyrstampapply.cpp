// Writing the plans, and putting every file back on any failure; the plans as a diff.
#include "evyrstamp.h"

#include "evyrdiff.h"
#include "evyrsafewrite.h"
#include "evyrtesthook.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <vector>

namespace {

// Puts the files of plans back as they were before this run: a changed file gets its old bytes
// again (written as safely as the new ones), a new file goes. Returns what could not be put
// back, each naming its file.
QStringList restore(const QVector<const EVyrStamp::FilePlan *> &plans)
{
    QStringList failures;
    for (auto it = plans.crbegin(); it != plans.crend(); ++it) {
        const EVyrStamp::FilePlan &plan = **it;
        QString error;
        if (plan.exists) {
            EVyrSafeWrite old(plan.path);
            if (!old.prepare(plan.before, &error) || !old.commit(&error))
                failures << QLatin1String("could not put back ") + error;
        } else if (!QFile::remove(plan.path) && QFile::exists(plan.path)) {
            failures << QLatin1String("could not remove the new file ") + plan.path;
        }
    }
    return failures;
}

QString asItWas(const QStringList &failures)
{
    return failures.isEmpty() ? QStringLiteral("; every file is as it was")
                              : QLatin1String("; ") + failures.join(QLatin1String("; "))
            + QLatin1String(" (every other file is as it was)");
}

} // namespace

bool EVyrStamp::changes(const FilePlan &plan)
{
    return plan.deletes || !plan.exists || plan.file.bytes() != plan.before;
}

bool EVyrStamp::apply(const QString &resources, const QVector<FilePlan> &plans,
                      const Options &options, QString *error)
{
    // Every new file is written, synced and checked beside its old one first; only then are
    // they renamed into place one after another, so that an interruption leaves each file
    // either old or new, never cut.
    std::vector<EVyrSafeWrite> prepared;
    QVector<const FilePlan *> pending;
    QVector<const FilePlan *> deleted;
    for (const FilePlan &plan : plans) {
        if (!changes(plan))
            continue;
        if (plan.deletes) {
            deleted.append(&plan);
            continue;
        }
        EVyrSafeWrite::removeLeftovers(plan.path);
        EVyrSafeWrite write(plan.path);
        if (!write.prepare(plan.file.bytes(), error)) {
            *error += QStringLiteral("; every file is as it was");
            return false;
        }
        prepared.push_back(std::move(write));
        pending.append(&plan);
    }
    QVector<const FilePlan *> written;
    for (size_t i = 0; i < prepared.size(); ++i) {
        if (!prepared[i].commit(error, options.syncFolders)) {
            *error += asItWas(restore(written));
            return false;
        }
        written.append(pending.at(int(i)));
        EVyrTestHook::failsAt("renamed");
    }
    // A file that goes goes last: putting it back writes its old bytes again.
    for (const FilePlan *plan : std::as_const(deleted)) {
        const int code = EVyrTestHook::failsAt("remove")               ? EIO
            : ::unlink(QFile::encodeName(plan->path).constData()) != 0 ? errno
                                                                       : 0;
        if (code) {
            *error = plan->path + QLatin1String(": cannot remove it: ")
                + QString::fromLocal8Bit(std::strerror(code)) + asItWas(restore(written));
            return false;
        }
        written.append(plan);
    }
    QStringList problems;
    for (const FilePlan &plan : plans)
        problems += readBack(resources, plan, options);
    if (!problems.isEmpty()) {
        *error = problems.join(QLatin1String("; ")) + asItWas(restore(written));
        return false;
    }
    return true;
}

QString EVyrStamp::diff(const QVector<FilePlan> &plans)
{
    QString out;
    for (const FilePlan &plan : plans) {
        if (!changes(plan))
            continue;
        QStringList before;
        bool beforeEnds = true;
        if (plan.exists) {
            EVyrAgentFile old;
            QString ignored;
            old.parse(plan.before, &ignored);
            for (const EVyrAgentFile::Line &line : old.lines())
                before << line.text;
            beforeEnds = old.lines().isEmpty() || !old.lines().last().end.isEmpty();
        }
        QStringList lines;
        for (const EVyrAgentFile::Line &line : plan.file.lines())
            lines << line.text;
        const bool afterEnds =
            plan.file.lines().isEmpty() || !plan.file.lines().last().end.isEmpty();
        if (plan.deletes)
            lines.clear();
        out += (plan.exists ? QLatin1String("--- a") + plan.path : QStringLiteral("--- /dev/null"))
            + QLatin1Char('\n')
            + (plan.deletes ? QStringLiteral("+++ /dev/null") : QLatin1String("+++ b") + plan.path)
            + QLatin1Char('\n') + EVyrDiff::unified(before, lines, beforeEnds, afterEnds);
    }
    return out;
}
