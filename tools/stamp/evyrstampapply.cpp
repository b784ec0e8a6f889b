// Writing the plans, and putting every file back on any failure; the plans as a diff.
#include "evyrstamp.h"

#include "evyrdiff.h"

#include <QFile>
#include <QSaveFile>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = path + QLatin1String(": ") + file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool EVyrStamp::apply(const QString &resources, const QVector<FilePlan> &plans,
                      const Options &options, QString *error)
{
    QVector<const FilePlan *> written;
    const auto restore = [&written]() {
        QString ignored;
        for (const FilePlan *plan : std::as_const(written)) {
            if (plan->exists)
                writeFile(plan->path, plan->before, &ignored);
            else
                QFile::remove(plan->path);
        }
    };
    for (const FilePlan &plan : plans) {
        const QByteArray after = plan.file.bytes();
        if (plan.exists && after == plan.before)
            continue;
        if (!writeFile(plan.path, after, error)) {
            restore();
            *error += QStringLiteral("; every file is as it was");
            return false;
        }
        written.append(&plan);
    }
    QStringList problems;
    for (const FilePlan &plan : plans)
        problems += readBack(resources, plan, options);
    if (!problems.isEmpty()) {
        restore();
        *error = problems.join(QLatin1String("; ")) + QLatin1String("; every file is as it was");
        return false;
    }
    return true;
}

QString EVyrStamp::diff(const QVector<FilePlan> &plans)
{
    QString out;
    for (const FilePlan &plan : plans) {
        const QByteArray after = plan.file.bytes();
        if (plan.exists && after == plan.before)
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
        out += (plan.exists ? QLatin1String("--- a") + plan.path : QStringLiteral("--- /dev/null"))
            + QLatin1Char('\n') + QLatin1String("+++ b") + plan.path + QLatin1Char('\n')
            + EVyrDiff::unified(before, lines, beforeEnds, afterEnds);
    }
    return out;
}
