// evyr-stamp's logic in-process: the partner list and the read-back that guards every write.
#include "evyrstamp.h"

#include "evyrbuildrecord.h"
#include "evyrbundlecopy.h"
#include "evyrstampoptions.h"

#include "agentfixture.h"
#include "moduletest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QTest>
#include <QThread>

namespace {

// Returns "<missing>" for a file that cannot be opened, so that a deleted file does not compare
// equal to an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestStampCore : public ModuleTest
{
    Q_OBJECT

private Q_SLOTS:
    // The command line's table has a row at every option's id (an id without one would be an
    // option without a name), each name once, and marks only the tool's commands.
    void optionTable()
    {
        const EVyrCommandLine::Tool &tool = EVyrStampOptions::tool();
        QCOMPARE(tool.options.size(), int(EVyrStampOptions::Quiet) + 1);
        QSet<QByteArray> names;
        for (const EVyrCommandLine::Option &option : tool.options) {
            QVERIFY(option.name && *option.name);
            QVERIFY2(!names.contains(option.name), option.name);
            names.insert(option.name);
            QVERIFY2(option.commands < (1u << tool.commands.size()), option.name);
        }
        QCOMPARE(QByteArray(tool.options.at(tool.formatOption).name), QByteArray("format"));
        QCOMPARE(QByteArray(tool.options.at(EVyrStampOptions::NotaryJobs).name),
                 QByteArray("notary-jobs"));
    }

    // Every partner is judged on its own; one that cannot be stamped says why.
    void partners()
    {
        // Eight entries, two of them usable. An entry without a name and one that is not even an
        // object both end up with the empty name.
        const QJsonObject document =
            QJsonDocument::fromJson(
                "{\"partners\": [{\"name\": \"acme\", \"all\": {\"pid\": \"1\"}},"
                " {\"name\": \"acme\"}, {\"name\": \"..\"}, {\"name\": \"a/b\"}, {},"
                " {\"name\": \"x.y_z-1\", \"languages\": {\"jp\": {\"pid\": \"2\"}}},"
                " {\"name\": \"bad\", \"all\": {\"pid\": 3}}, \"text\"]}")
                .object();
        QVector<EVyrStamp::Partner> partners;
        QString error;
        // The result is true although six entries are bad: a fault in one partner is kept in its
        // own problem field, and only a fault of the list as a whole makes the call fail.
        QVERIFY(EVyrStamp::parsePartners(document, &partners, &error));
        QStringList problems;
        // The section() call keeps the text before the first " (", which cuts off any explanation
        // in brackets. A usable partner has an empty problem, so its line ends after the colon and
        // space.
        for (const EVyrStamp::Partner &partner : std::as_const(partners))
            problems << partner.name + ": " + partner.problem.section(" (", 0, 0);
        const QString notComponent = " is not one path component of letters, digits, '-', '_' "
                                     "and '.'";
        QCOMPARE(
            problems,
            (QStringList {"acme: ", "acme: the name is given twice",
                          "..: the name \"..\"" + notComponent,
                          "a/b: the name \"a/b\"" + notComponent, ": the name \"\"" + notComponent,
                          "x.y_z-1: ", "bad: its data: all.pid must be a string",
                          ": the name \"\"" + notComponent}));
        // Bad entries keep their place in the result, so the indexes are those of the JSON list: 0
        // is the first acme and 5 is x.y_z-1.
        QCOMPARE(partners.at(0).agent.all.value("pid"), QString("1"));
        QCOMPARE(partners.at(5).agent.languages.value("jp").value("pid"), QString("2"));

        QVERIFY(!EVyrStamp::parsePartners(QJsonObject(), &partners, &error));
        QCOMPARE(error, QString("give {\"partners\": [{\"name\": ...}, ...]}"));
    }

    // Whatever the module reads back other than planned, every file is put back as it was:
    // the changed one gets its bytes again, a new one goes.
    void readBackRestores()
    {
        const QByteArray en = "\"CFBundleName\" = \"Reader\";\n\"pid\" = \"1\";\n";
        QVERIFY(AgentFixture::write(resources, "en", en));
        QVERIFY(QDir().mkpath(resources + "/fr.lproj"));
        EVyrStamp::Agent agent;
        agent.all.insert("pid", "7");
        EVyrStamp::Options options;
        QVector<EVyrStamp::FilePlan> plans;
        QStringList notes;
        QString error;
        QVERIFY2(EVyrStamp::planPut(resources, agent, options, &plans, &notes, &error),
                 qPrintable(error));
        // One plan changes the existing en file and the other creates the one for fr.
        QCOMPARE(plans.size(), 2);
        QVERIFY(EVyrStamp::apply(resources, plans, options, &error));
        // An empty list means that the module reads everything as planned.
        QCOMPARE(EVyrStamp::readBack(resources, plans.at(0), options), QStringList());

        // The plans were made against the first state of the folder, so that state is brought back
        // before they are applied again: en with its old bytes, fr without a file.
        QVERIFY(AgentFixture::write(resources, "en", en));
        QFile::remove(AgentFixture::agentFile(resources, "fr"));
        // Adding to entries changes what the read-back expects but not what is written. The
        // writing therefore succeeds, and the comparison afterwards finds MainPid empty where "9"
        // was planned, which must undo both files.
        for (EVyrStamp::FilePlan &plan : plans)
            plan.entries.insert("MainPid", "9"); // asked for, never written
        QVERIFY(!EVyrStamp::apply(resources, plans, options, &error));
        QVERIFY2(error.contains(AgentFixture::agentFile(resources, "en")
                                + ": the module reads MainPid as \"\", not \"9\""),
                 qPrintable(error));
        QVERIFY(error.endsWith("; every file is as it was"));
        QCOMPARE(readAll(AgentFixture::agentFile(resources, "en")), en);
        QVERIFY(!QFile::exists(AgentFixture::agentFile(resources, "fr")));
    }

    // Whatever Apple read of the bytes before, the bytes written must be a file it reads and
    // decodes, by the reading the plan made.
    void readBackApple_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("problem");
        QTest::newRow("rejected before and after")
            << QByteArray("\"a\" = (;\n") << QByteArray("\"a\" = (;\n\"pid\" = \"7\";\n")
            << "Apple would reject the file now (line 1: ";
        QTest::newRow("not decodable before and after")
            << QByteArray("\"a\" = \"\xe9\";\n")
            << QByteArray("\"a\" = \"\xe9\";\n\"pid\" = \"7\";\n")
            << "Apple would reject the file now (line 1: Apple takes the file for UTF-8";
        QTest::newRow("a second UTF-8 mark after")
            << QByteArray("\"a\" = \"1\";\n")
            << QByteArray("\xef\xbb\xbf\xef\xbb\xbf\"a\" = \"1\";\n\"pid\" = \"7\";\n")
            << "Apple would reject the file now (line 1: the file starts with the character";
    }

    void readBackApple()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, problem);
        QVERIFY(AgentFixture::write(resources, "en", after));
        EVyrStamp::FilePlan plan;
        plan.code = "en";
        plan.path = AgentFixture::agentFile(resources, "en");
        plan.exists = true;
        plan.before = before;
        plan.entries.insert("pid", "7");
        const QStringList problems = EVyrStamp::readBack(resources, plan, EVyrStamp::Options());
        QVERIFY2(problems.filter(plan.path + ": " + problem).size() == 1,
                 qPrintable(problems.join('\n')));
    }

    // A copy's digest takes the source's digests for the files copied and not written since:
    // whatever is written to the copy after (in place at the same size, replaced, added,
    // removed) is read again, so the digest is the copy's as it stands.
    void copyDigest_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << "";
        QTest::newRow("written in place, the same size") << "in place";
        QTest::newRow("replaced by another file") << "replaced";
        QTest::newRow("a file added") << "added";
        QTest::newRow("a file removed") << "removed";
    }

    void copyDigest()
    {
        QFETCH(QString, change);
        const QString source = dir->filePath("Reader.app");
        QVERIFY(AgentFixture::write(source + "/Contents/Resources", "en", "\"x\" = \"1\";\n"));
        QVERIFY(QDir().mkpath(source + "/Contents/MacOS"));
        QFile executable(source + "/Contents/MacOS/Reader");
        QVERIFY(executable.open(QIODevice::WriteOnly) && executable.write("binary 1") == 8);
        executable.close();
        QString error;
        EVyrBuildRecord::FileStates sourceFiles;
        const QString sourceDigest =
            EVyrBuildRecord::treeDigest(source, &error, nullptr, &sourceFiles);
        QVERIFY2(!sourceDigest.isEmpty(), qPrintable(error));
        QCOMPARE(sourceFiles.size(), 2);
        const QString copy = dir->filePath("copy/Reader.app");
        QVERIFY(QDir().mkpath(dir->filePath("copy")));
        bool cloned = false;
        QVERIFY2(EVyrBundleCopy::copy(source, copy, &cloned, &error), qPrintable(error));
        const EVyrBuildRecord::FileStates copied = EVyrBuildRecord::copiedStates(copy, sourceFiles);
        QCOMPARE(copied.size(), 2);
        QThread::msleep(50); // past the coarsest clock tick a change time is taken from
        const QString binary = copy + "/Contents/MacOS/Reader";
        QFile file(change == "added" ? copy + "/Contents/MacOS/Helper" : binary);
        if (change == "in place") {
            QVERIFY(file.open(QIODevice::ReadWrite) && file.write("binary 2") == 8);
        } else if (change == "replaced") {
            QVERIFY(QFile::remove(binary));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("binary 2") == 8);
        } else if (change == "added") {
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("helper") == 6);
        } else if (change == "removed") {
            QVERIFY(QFile::remove(binary));
        }
        file.close();
        const QString reused = EVyrBuildRecord::treeDigest(copy, &error, &copied);
        QCOMPARE(reused, EVyrBuildRecord::treeDigest(copy, &error));
        QCOMPARE(reused == sourceDigest, change.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStampCore)
#include "tst_evyrstampcore.moc"
