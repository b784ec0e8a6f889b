#include "evyrstampgate.h"

#include "evyrbuildrecord.h"
#include "evyrstampbatch.h"
#include "evyrterminaltext.h"

#include <QDir>

QString EVyrStampGate::buildOf(const QString &outDir, const EVyrStamp::Partner &partner,
                               EVyrStampVerify::Differences *problems)
{
    const QString folder = outDir + QLatin1Char('/') + partner.name;
    if (!partner.problem.isEmpty()) {
        problems->append({QString(), QString(), QString(), QString(), QStringLiteral("record"),
                          partner.problem});
        return folder + QLatin1Char('/');
    }
    // The one bundle in OUT/<partner>/, named by its folder when there is none.
    const QStringList apps =
        QDir(folder).entryList({QStringLiteral("*.app")}, QDir::Dirs | QDir::NoDotAndDotDot);
    if (apps.size() == 1)
        return folder + QLatin1Char('/') + apps.first();
    const QString build = folder + QLatin1Char('/');
    problems->append({QString(), QString(), QStringLiteral("one .app bundle"),
                      QString::number(apps.size()), QStringLiteral("record"),
                      build
                          + (apps.isEmpty() ? QLatin1String(": no build there")
                                            : QLatin1String(": more than one .app bundle there"))
                          + QLatin1String(": make it with batch")});
    return build;
}

int EVyrStampGate::run(const Settings &settings, const QVector<EVyrStamp::Partner> &partners,
                       QTextStream &out)
{
    int failed = 0;
    int checked = 0;
    for (int i = 0; i < partners.size(); ++i) {
        if (!EVyrStampBatch::inShard(i, settings.shardIndex, settings.shardCount))
            continue;
        ++checked;
        const EVyrStamp::Partner &partner = partners.at(i);
        EVyrStampVerify::Differences problems;
        const QString build =
            settings.single ? settings.path : buildOf(settings.path, partner, &problems);
        if (problems.isEmpty())
            problems = EVyrStampVerify::buildDifferences(build, partner.agent, settings.options,
                                                         settings.gate);
        const QString name = partner.name.isEmpty() ? build : partner.name;
        const QStringList messages = EVyrStampVerify::messages(problems);
        if (settings.report) {
            EVyrStampReport::Entry entry;
            entry.name = partner.name;
            entry.output = build;
            entry.status = problems.isEmpty() ? QStringLiteral("ok") : QStringLiteral("failed");
            entry.message = messages.join(QLatin1String("; "));
            EVyrBuildRecord record;
            QString error;
            if (EVyrBuildRecord::read(build, &record, &error))
                entry.record = record.toJson();
            entry.differences = EVyrStampVerify::toJson(problems);
            settings.report->add(entry);
        }
        if (problems.isEmpty()) {
            out << "ok " << EVyrTerminalText::escaped(name) << ": "
                << EVyrTerminalText::escaped(build) << " reads back as the partner's data\n";
        } else {
            ++failed;
            out << "FAILED " << EVyrTerminalText::escaped(name) << ": "
                << EVyrTerminalText::escaped(messages.join(QLatin1String("; "))) << '\n';
        }
        out.flush();
    }
    out << "verify: " << checked - failed << " ok, " << failed << " failed\n";
    return failed;
}
