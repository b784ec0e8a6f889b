/*
 * Checks stamped builds against their partners' data, writes an outcome for each and returns how
 * many failed. For a batch folder, run first fails whatever strays finds there, then asks buildOf
 * for each partner's bundle and lets EVyrStampVerify compare it. The findings for a partner are
 * gathered in one list, and the partner passes only when that list stays empty. A path from
 * buildOf that ends in a slash means there is no bundle to compare, so both functions must keep to
 * that ending.
 */
#include "evyrstampgate.h"

#include "evyrbuildrecord.h"
#include "evyrstampbatch.h"
#include "evyrstampshipped.h"
#include "evyrterminaltext.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

QStringList EVyrStampGate::strays(const QString &outDir,
                                  const QVector<EVyrStamp::Partner> &partners)
{
    QSet<QString> listed;
    for (const EVyrStamp::Partner &partner : partners)
        listed.insert(partner.name);
    QStringList found;
    // Hidden and system entries are asked for as well, so a dot file in the output folder is a
    // stray too. A folder that does not exist lists nothing and gives no strays.
    for (const QString &name : QDir(outDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                      | QDir::NoDotAndDotDot)) {
        if (!listed.contains(name))
            found << outDir + QLatin1Char('/') + name;
    }
    return found;
}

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
    if (apps.size() == 1) {
        // Beside the build only its record and its disk image: nothing a run left half made.
        const QString build = folder + QLatin1Char('/') + apps.first();
        EVyrBuildRecord record;
        QString error;
        // A record that cannot be read is no finding here: its reason is dropped, and diskImageOf
        // gets null in place of the record.
        const bool recorded = EVyrBuildRecord::read(build, &record, &error);
        const QStringList own {
            apps.first(), QFileInfo(EVyrBuildRecord::pathFor(build)).fileName(),
            QFileInfo(EVyrStampShipped::diskImageOf(build, recorded ? &record : nullptr))
                .fileName()};
        for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden
                                                          | QDir::System | QDir::NoDotAndDotDot)) {
            if (own.contains(name))
                continue;
            const QString path = folder + QLatin1Char('/') + name;
            // The bundle's path is still returned after these findings, so the bundle gets
            // compared too, but the partner fails whatever that comparison says.
            problems->append(
                {QString(), name, QString(), QString(), QStringLiteral("record"),
                 path
                     + (name.startsWith(EVyrStampBatch::workMark())
                            ? QLatin1String(": a work folder left by a run that was stopped: run "
                                            "the batch again, or take it out")
                            : QLatin1String(": not part of the build: take it out"))});
        }
        return build;
    }
    const QString build = folder + QLatin1Char('/');
    // With OUT/acme holding two bundles, the finding sets 2 against "one .app bundle" and the path
    // returned is OUT/acme/.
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
    // Strays are looked for against the whole list, not the shard's part, so another shard's
    // folders are not failed, but a real stray is counted in each shard's run.
    int checked = 0;
    // The output folder holds the listed partners' builds and nothing else.
    for (const QString &stray : settings.single ? QStringList() : strays(settings.path, partners)) {
        // A stray adds to both counters, so three passing partners and one stray give 3 ok, 1
        // failed.
        ++checked;
        ++failed;
        const QString message = stray
            + (QFileInfo(stray).fileName().startsWith(EVyrStampBatch::workMark())
                   ? QLatin1String(": a work folder left by a run that was stopped: take it out")
                   : QLatin1String(": no build of a partner in the list: take it out, or "
                                   "verify it with its partners list"));
        if (settings.report) {
            EVyrStampReport::Entry entry;
            entry.name = QFileInfo(stray).fileName();
            entry.output = stray;
            entry.status = QStringLiteral("failed");
            entry.message = message;
            entry.differences = EVyrStampVerify::toJson(
                {{QString(), entry.name, QString(), QString(), QStringLiteral("record"), message}});
            settings.report->add(entry);
        }
        out << "FAILED " << QFileInfo(stray).fileName() << ": " << message << '\n';
    }
    // The shard goes by position in the list, so the order must be the one the batch was made
    // with. With shardIndex 2 and shardCount 3, the partners at i = 1, 4 and 7 are taken.
    for (int i = 0; i < partners.size(); ++i) {
        if (!EVyrStampBatch::inShard(i, settings.shardIndex, settings.shardCount))
            continue;
        ++checked;
        const EVyrStamp::Partner &partner = partners.at(i);
        EVyrStampVerify::Differences problems;
        const QString build =
            settings.single ? settings.path : buildOf(settings.path, partner, &problems);
        // (A build found is checked whole, whatever lies beside it.)
        if (settings.single || !build.endsWith(QLatin1Char('/')))
            problems += EVyrStampVerify::buildDifferences(build, partner.agent, settings.options,
                                                          settings.gate);
        // Where the partner has no name, the printed line shows the build's path instead, while
        // the report entry keeps the empty name.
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
            // Read anew, since buildOf keeps its record to itself. A failed read only leaves
            // entry.record unset; it adds nothing to problems.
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
        // Flushed after each partner, so a long run shows its results as they come.
        out.flush();
    }
    out << "verify: " << checked - failed << " ok, " << failed << " failed\n";
    return failed;
}
