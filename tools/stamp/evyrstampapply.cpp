// Writing the plans, and putting every file back on any failure; the plans as a diff.
#include "evyrstamp.h"

#include "evyrdiff.h"
#include "evyrsafewrite.h"
#include "evyrtesthook.h"

#include <cerrno>
#include <cstring>

#include <vector>

namespace {

// Puts the files of the written plans back as they were before this run, each through the
// write that changed it (its folder as it was opened): a changed file gets its old bytes again
// (written as safely as the new ones), a new file goes. Returns what could not be put back,
// each naming its file.
QStringList restore(const QVector<const EVyrStamp::FilePlan *> &plans,
                    std::vector<EVyrSafeWrite> &writes, const QVector<int> &written)
{
    QStringList failures;
    for (auto it = written.crbegin(); it != written.crend(); ++it) {
        const EVyrStamp::FilePlan &plan = *plans.at(*it);
        EVyrSafeWrite &write = writes[size_t(*it)];
        QString error;
        if (plan.exists) {
            if (!write.prepare(plan.before, &error) || !write.commit(&error))
                failures << QLatin1String("could not put back ") + error;
        } else if (!write.remove(&error)) {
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
    // Each changed file's folder is opened once, from the bundle's root without following a
    // link, and every step on that file (the new file beside it, the rename, the removal, the
    // read-back, the putting back) goes through that descriptor.
    const QString root = bounds(resources, options);
    std::vector<EVyrSafeWrite> writes;
    QVector<const FilePlan *> changed;
    for (const FilePlan &plan : plans) {
        if (!changes(plan))
            continue;
        writes.emplace_back(root, plan.path);
        changed.append(&plan);
    }
    // Every new file is written, synced and checked beside its old one first; only then are
    // they renamed into place one after another, so that an interruption leaves each file
    // either old or new, never cut.
    for (size_t i = 0; i < writes.size(); ++i) {
        const FilePlan &plan = *changed.at(int(i));
        if (!(plan.deletes ? writes[i].open(error) : writes[i].prepare(plan.file.bytes(), error))) {
            *error += QStringLiteral("; every file is as it was");
            return false;
        }
    }
    QVector<int> written;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (changed.at(int(i))->deletes)
            continue;
        if (!writes[i].commit(error, options.syncFolders)) {
            *error += asItWas(restore(changed, writes, written));
            return false;
        }
        written.append(int(i));
        EVyrTestHook::failsAt("renamed");
    }
    // A file that goes goes last: putting it back writes its old bytes again.
    for (size_t i = 0; i < writes.size(); ++i) {
        if (!changed.at(int(i))->deletes)
            continue;
        const bool hooked = EVyrTestHook::failsAt("remove");
        if (hooked)
            *error = changed.at(int(i))->path + QLatin1String(": cannot remove it: ")
                + QString::fromLocal8Bit(std::strerror(EIO));
        if (hooked || !writes[i].remove(error)) {
            *error += asItWas(restore(changed, writes, written));
            return false;
        }
        written.append(int(i));
    }
    QStringList problems;
    for (const FilePlan &plan : plans) {
        const int i = int(changed.indexOf(&plan));
        problems += readBack(resources, plan, options, i < 0 ? nullptr : &writes[size_t(i)]);
    }
    if (!problems.isEmpty()) {
        *error = problems.join(QLatin1String("; ")) + asItWas(restore(changed, writes, written));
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
