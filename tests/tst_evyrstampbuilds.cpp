// The builds a release ships, as a batch makes them and verify gates them: a copy made from an
// older source, with other data or fewer steps is made again; a run killed while signing or
// notarizing leaves nothing that passes; a sealed file that is gone, another partner's entry
// in a folder only Apple reads, or a shard's neighbours fail or pass as they should.
#include "agentfixture.h"
#include "machofixture.h"
#include "moduletest.h"
#include "sealfixture.h"
#include "toolrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

const QByteArray acmeOnly = "{\"partners\": [{\"name\": \"acme\", \"all\": {\"HasAgent\": \"1\", "
                            "\"pid\": \"1\"}}]}";

} // namespace

class TestStampBuilds : public ModuleTest
{
    Q_OBJECT

private:
    QString bundle;
    QString out;
    QString bin; ///< the fake tools of a run, first on its PATH

    ToolRunner::Run stamp(const QStringList &arguments)
    {
        return ToolRunner::run(QStringLiteral(EVYR_STAMP_HOOKED), arguments, 120000,
                               "export PATH='" + bin + "':\"$PATH\";");
    }

    // A fake tool on the runs' PATH that logs its arguments, then runs script.
    bool fake(const QString &name, const QByteArray &script)
    {
        const QString path =
            writeFile("bin/" + name, "#!/bin/sh\necho \"$@\" >> \"$0.log\"\n" + script + "\n");
        return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // codesign that seals and verifies as the real one does (the project's stand-in).
    bool sealingCodesign()
    {
        if (QStandardPaths::findExecutable("python3").isEmpty())
            return false;
        return fake("codesign", "exec python3 '" EVYR_FAKE_MACOS "/codesign' \"$@\"");
    }

    QStringList batch(const QByteArray &partners = acmeOnly)
    {
        return {"batch", bundle, "--partners", writeFile("partners.json", partners), "--out", out};
    }

    QStringList verifyAll(const QByteArray &partners = acmeOnly)
    {
        return {"verify", out, "--partners", writeFile("partners.json", partners)};
    }

    // What happens to acme's build after the batch, step by step: "sign" (the printed codesign
    // commands run), "change P", "remove P", "add P", "write P TEXT", "restore P" (the source's
    // P put back), "patch P" (a byte of P changed; P inside its Contents), "fail TOOL" (TOOL
    // fails from now on as Apple's does on a build that does not pass),
    // "edit K" (the record's step K taken out), "put {...}" (evyr-stamp put --merge of that
    // data over it), "copy NAME" (the output folder gains a partner NAME, made before),
    // "killed" (a batch --force run killed while it signs).
    bool spoil(const QStringList &steps)
    {
        const QString build = out + "/acme/Reader.app";
        for (const QString &step : steps) {
            const QString verb = step.section(' ', 0, 0);
            const QString path = build + "/Contents/" + step.section(' ', 1, 1);
            if (verb == "restore") {
                if (!QFile::remove(path)
                    || !QFile::copy(bundle + "/Contents/" + step.section(' ', 1), path))
                    return false;
            } else if (verb == "patch") {
                QFile file(path);
                if (!file.open(QIODevice::ReadWrite) || !file.seek(100) || file.write("X") != 1)
                    return false;
            } else if (verb == "fail") {
                // The tool on PATH now fails as Apple's does for a build that does not pass.
                const QString tool = step.section(' ', 1);
                if (!fake(tool,
                          tool == "codesign"
                              ? "case \"$1\" in --verify) echo 'a sealed resource is "
                                "missing or invalid' >&2; exit 1;; esac; exec python3 "
                                "'" EVYR_FAKE_MACOS "/codesign' \"$@\""
                              : "echo 'rejected' >&2; exit 3"))
                    return false;
            } else if (verb == "write") {
                if (!QDir().mkpath(QFileInfo(path).absolutePath())
                    || !append(path, step.section(' ', 2).toUtf8() + '\n'))
                    return false;
            } else if (verb == "put") {
                const QString agent = writeFile("other.json", step.section(' ', 1).toUtf8());
                if (stamp({"put", build, "--agent", agent, "--merge"}).status != 0)
                    return false;
            } else if (verb == "copy") {
                if (ToolRunner::run("cp", {"-R", out + "/acme", out + '/' + step.section(' ', 1)})
                        .status
                    != 0)
                    return false;
            } else if (verb == "killed") {
                if (!fake("codesign", "kill -9 $PPID; sleep 5")
                    || stamp(batch() + QStringList {"--sign", "-", "--force"}).status != -2)
                    return false;
            } else if (verb == "sign") {
                for (const QStringList &arguments :
                     {QStringList {"--force", "--sign", "-", build},
                      QStringList {"--verify", "--strict", "--deep", build}}) {
                    if (ToolRunner::run(bin + "/codesign", arguments).status != 0)
                        return false;
                }
            } else if (verb == "change" || verb == "add") {
                if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !append(path, "changed\n"))
                    return false;
            } else if (verb == "remove") {
                if (!(QFileInfo(path).isDir() ? QDir(path).removeRecursively()
                                              : QFile::remove(path)))
                    return false;
            } else if (verb == "edit") {
                QFile file(build + ".evyr-build.json");
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
                file.close();
                QJsonObject steps = record.value("steps").toObject();
                steps.insert(step.section(' ', 1), QJsonValue());
                record.insert("steps", steps);
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    return false;
                file.write(QJsonDocument(record).toJson());
            } else {
                return false;
            }
        }
        return true;
    }

private Q_SLOTS:
    void init()
    {
        ModuleTest::init();
        bundle = dir->filePath("Reader.app");
        resources = bundle + "/Contents/Resources";
        out = dir->filePath("out");
        bin = dir->filePath("bin");
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(bundle + "/Contents/MacOS"));
        QVERIFY(append(bundle + "/Contents/MacOS/Reader", "the executable, 1.0\n"));
        QVERIFY(AgentFixture::write(resources, "en", "\"CFBundleName\" = \"Reader\";\n"));
        QVERIFY(AgentFixture::write(resources, "de", "\"CFBundleName\" = \"Leser\";\n"));
    }

    // --skip-existing keeps a copy only while its record matches what the run would make; a
    // stale one is made again with the reason said, and verify --source tells a copy of an
    // older source from one of this.
    void staleCopies_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the source's executable changed") << "source"
                                                         << "the source changed";
        QTest::newRow("the partner's data changed") << "partner"
                                                    << "the partner's data changed";
        QTest::newRow("signing asked for now") << "sign"
                                               << "not signed";
        QTest::newRow("the copy's files changed") << "copy"
                                                  << "its files changed since it was made";
        QTest::newRow("its record gone") << "record"
                                         << "it has no build record";
    }

    void staleCopies()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        QCOMPARE(stamp(batch()).status, 0);
        const QString copy = out + "/acme/Reader.app";
        QByteArray partners = acmeOnly;
        QStringList extra {"--skip-existing"};
        if (change == "source") {
            QVERIFY(append(bundle + "/Contents/MacOS/Reader", "1.1\n"));
            const ToolRunner::Run stale = stamp(verifyAll() + QStringList {"--source", bundle});
            QCOMPARE(stale.status, 1);
            QVERIFY2(stale.out.contains("made from another source than the one given"), stale.out);
        } else if (change == "partner") {
            partners.replace("\"pid\": \"1\"", "\"pid\": \"2\"");
        } else if (change == "sign") {
            if (!sealingCodesign())
                QSKIP("no python3 for the codesign stand-in");
            extra << "--sign"
                  << "-";
        } else if (change == "copy") {
            QVERIFY(append(copy + "/Contents/MacOS/Reader", "patched\n"));
        } else {
            QVERIFY(QFile::remove(copy + ".evyr-build.json"));
        }
        const ToolRunner::Run again = stamp(batch(partners) + extra);
        QCOMPARE(again.status, 0);
        QVERIFY2(again.out.contains("acme: ok, ")
                     && again.out.contains("; remade: " + reason.toUtf8()),
                 again.out);
        QCOMPARE(readAll(copy + "/Contents/MacOS/Reader"),
                 readAll(bundle + "/Contents/MacOS/Reader"));
        const ToolRunner::Run kept = stamp(batch(partners) + extra);
        QVERIFY2(kept.status == 0 && kept.out.contains("acme: kept"), kept.out);
        QStringList gate = verifyAll(partners) + QStringList {"--source", bundle};
        if (change == "sign")
            gate << "--require-signed=adhoc";
        const ToolRunner::Run verified = stamp(gate);
        QVERIFY2(verified.status == 0, verified.out);
    }

    // The source's main executable as a linker leaves it: a Mach-O file signed ad hoc, bound to
    // no bundle, that codesign signs again with the bundle.
    bool writeMachO()
    {
        MachOFixture::Signing linker;
        QFile file(bundle + "/Contents/MacOS/Reader");
        const QByteArray bytes = MachOFixture::executable(QByteArray(5000, 'c'), linker);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(bytes) == bytes.size();
    }

    // The fake macOS tools of a shipping run: codesign that seals, ditto, xcrun that the
    // notary service accepts for and whose stapler validates, hdiutil that makes and opens
    // images, spctl that accepts.
    bool shippingTools()
    {
        return sealingCodesign() && fake("ditto", "exit 0")
            && fake("xcrun",
                    "case \"$2\" in submit) echo '{\"id\": "
                    "\"5e1f0c0a-1d2b-4c3d-8e4f-000000000006\"}';;"
                    " wait) echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000006\", \"status\": "
                    "\"Accepted\"}';; esac")
            && fake("hdiutil", "exec '" EVYR_FAKE_MACOS "/hdiutil' \"$@\"")
            && fake("spctl", "exit 0");
    }

    // Builds that must not ship, each left the way a real run leaves it: a batch (made with
    // its options), then what happened to the build after. verify fails each, naming the
    // build, the file and the cause.
    void unfitBuilds_data()
    {
        QTest::addColumn<QStringList>("made"); // the batch's options
        QTest::addColumn<QStringList>("steps"); // spoil()'s, after the batch
        QTest::addColumn<QStringList>("gate"); // verify's options
        QTest::addColumn<QString>("said"); // after "FAILED ", OUT the output folder
        const QString strings = "Resources/de.lproj/Other.strings";
        const QStringList adHoc {"--require-signed=adhoc"};
        const QStringList identity {"--sign", "Developer ID Application: Acme (ACME123456)"};
        const QStringList notarized = identity + QStringList {"--notarize", "ci"};
        QTest::newRow("signed after, a sealed strings file changed")
            << QStringList() << QStringList {"sign", "change " + strings} << adHoc
            << "acme: OUT/acme/Reader.app/Contents/" + strings
                + ": modified against the signature seal";
        QTest::newRow("signed after, a sealed strings file removed")
            << QStringList() << QStringList {"sign", "remove " + strings} << adHoc
            << "acme: OUT/acme/Reader.app/Contents/" + strings
                + ": missing against the signature seal";
        QTest::newRow("signed after, a file added")
            << QStringList() << QStringList {"sign", "add Resources/extra.txt"} << adHoc
            << "acme: OUT/acme/Reader.app/Contents/Resources/extra.txt: added against the "
               "signature seal";
        QTest::newRow("signed, its signing step edited away, a file changed")
            << QStringList {"--sign", "-"} << QStringList {"edit signed", "change " + strings}
            << adHoc
            << "acme: OUT/acme/Reader.app/Contents/" + strings
                + ": modified against the signature seal";
        QTest::newRow("signed, its signing step edited away")
            << QStringList {"--sign", "-"} << QStringList {"edit signed"} << QStringList()
            << "acme: OUT/acme/Reader.app: its run was asked to sign it, and its record";
        QTest::newRow("a disk image, its step edited away")
            << QStringList {"--sign", "-", "--dmg"} << QStringList {"edit diskImage"}
            << QStringList() << "acme: OUT/acme/Reader.app: its run was asked for a disk image";
        QTest::newRow("signed ad hoc, under --require-signed")
            << QStringList {"--sign", "-"} << QStringList() << QStringList {"--require-signed"}
            << "acme: OUT/acme/Reader.app: signed ad hoc (by its code signature), and "
               "--require-signed "
               "asks for an "
               "identity's signature";
        QTest::newRow("notarized, its notarization step edited away")
            << notarized << QStringList {"edit notarized"} << QStringList()
            << "acme: OUT/acme/Reader.app: not notarized (its record";
        QTest::newRow("signed with --dmg, never notarized, under --require-notarized")
            << identity + QStringList {"--dmg"} << QStringList()
            << QStringList {"--require-notarized"}
            << "acme: OUT/acme/Reader.app: not notarized (its record";
        QTest::newRow("the disk image deleted with its step")
            << QStringList {"--dmg"} << QStringList {"edit diskImage", "remove ../../Reader.dmg"}
            << QStringList() << "acme: OUT/acme/Reader.dmg: no disk image of";
        QTest::newRow("no disk image, under --require-dmg")
            << QStringList() << QStringList() << QStringList {"--require-dmg"}
            << "acme: OUT/acme/Reader.dmg: no disk image of";
        QTest::newRow("a disk image made before signing")
            << QStringList {"--dmg"} << QStringList {"sign"} << adHoc
            << "acme: OUT/acme/Reader.dmg: the disk image holds another build than";
        QTest::newRow("signed, its signing step edited away, the executable replaced")
            << QStringList {"--sign", "-"} << QStringList {"edit signed", "restore MacOS/Reader"}
            << QStringList()
            << "acme: OUT/acme/Reader.app/Contents/MacOS/Reader: its signature does not cover "
               "the bundle's seal";
        QTest::newRow("signed, the executable patched")
            << QStringList {"--sign", "-"} << QStringList {"patch MacOS/Reader"} << QStringList()
            << "acme: OUT/acme/Reader.app/Contents/MacOS/Reader: its code is not the code its "
               "signature covers (page 0)";
        QTest::newRow("codesign --verify fails it")
            << QStringList {"--sign", "-"} << QStringList {"fail codesign"} << QStringList()
            << "acme: OUT/acme/Reader.app: its signature does not verify: codesign --verify "
               "--strict --deep";
        QTest::newRow("stapler validate fails it")
            << notarized << QStringList {"fail xcrun"} << QStringList()
            << "acme: OUT/acme/Reader.app: no valid notarization ticket stapled: xcrun stapler "
               "validate";
        QTest::newRow("spctl rejects it")
            << notarized << QStringList {"fail spctl"} << QStringList()
            << "acme: OUT/acme/Reader.app: Gatekeeper rejects it: spctl --assess --type exec";
        QTest::newRow("another partner's extra key put over it")
            << QStringList() << QStringList {"put {\"all\": {\"Promo\": \"beta\"}}"}
            << QStringList()
            << "acme: OUT/acme/Reader.app/Contents/Resources/de.lproj/InfoPlist.strings: Apple "
               "reads Promo as \"beta\", which neither the source's file nor the partner gives";
        QTest::newRow("a rival pid outside the language folders")
            << QStringList()
            << QStringList {"write Resources/InfoPlist.strings \"pid\" = \"5201\";"}
            << QStringList()
            << "acme: OUT/acme/Reader.app/Contents/Resources/InfoPlist.strings: Apple reads pid as "
               "\"5201\", not \"1\"";
        QTest::newRow("a partner not in the list")
            << QStringList() << QStringList {"copy beta"} << QStringList()
            << "beta: OUT/beta: no build of a partner in the list";
        QTest::newRow("a work folder left by a killed run")
            << QStringList() << QStringList {"killed"} << QStringList()
            << "acme: OUT/acme/.evyr-stamp-work-";
    }

    void unfitBuilds()
    {
        QFETCH(QStringList, made);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, gate);
        QFETCH(QString, said);
        if (!shippingTools())
            QSKIP("no python3 for the codesign stand-in");
        QVERIFY(writeMachO());
        QVERIFY(QFile::copy(AgentFixture::agentFile(resources, "de"),
                            resources + "/de.lproj/Other.strings"));
        QCOMPARE(stamp(batch() + made).status, 0);
        QVERIFY(spoil(steps));
        const ToolRunner::Run unfit = stamp(verifyAll() + gate);
        QCOMPARE(unfit.status, 1);
        QVERIFY2(unfit.out.contains("FAILED " + said.replace("OUT", out).toUtf8()), unfit.out);
    }

    // The fit build of each kind passes the gate it is made for.
    void fitBuilds_data()
    {
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("gate");
        QTest::addColumn<QByteArray>("german"); // the source's de agent file; empty: as made
        const QStringList identity {"--sign", "Developer ID Application: Acme (ACME123456)"};
        QTest::newRow("unsigned") << QStringList() << QStringList() << QStringList()
                                  << QByteArray();
        QTest::newRow("signed after") << QStringList() << QStringList {"sign"}
                                      << QStringList {"--require-signed=adhoc"} << QByteArray();
        QTest::newRow("signed ad hoc") << QStringList {"--sign", "-"} << QStringList()
                                       << QStringList {"--require-signed=adhoc"} << QByteArray();
        QTest::newRow("signed") << identity << QStringList() << QStringList {"--require-signed"}
                                << QByteArray();
        QTest::newRow("a disk image") << QStringList {"--dmg"} << QStringList()
                                      << QStringList {"--require-dmg"} << QByteArray();
        QTest::newRow("signed, notarized, a disk image")
            << identity + QStringList {"--notarize", "ci", "--dmg"} << QStringList()
            << QStringList {"--require-signed", "--require-notarized", "--require-dmg"}
            << QByteArray();
        // Made with options: verified with them, by its record.
        QTest::newRow("made with --merge, the source's channel kept")
            << QStringList {"--merge"} << QStringList() << QStringList()
            << QByteArray("\"CFBundleName\" = \"Leser\";\n\"ChannelString\" = \"SRC\";\n");
        QTest::newRow("made with --lang de")
            << QStringList {"--lang", "de"} << QStringList() << QStringList() << QByteArray();
    }

    void fitBuilds()
    {
        QFETCH(QStringList, made);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, gate);
        QFETCH(QByteArray, german);
        if (!shippingTools())
            QSKIP("no python3 for the codesign stand-in");
        QVERIFY(writeMachO());
        if (!german.isEmpty())
            QVERIFY(AgentFixture::write(resources, "de", german));
        QCOMPARE(stamp(batch() + made).status, 0);
        QVERIFY(spoil(steps));
        // By its record alone, and by the source as well.
        for (const QStringList &source : {QStringList(), QStringList {"--source", bundle}}) {
            const ToolRunner::Run fit = stamp(verifyAll() + gate + source);
            QVERIFY2(fit.status == 0, fit.out);
        }
    }

    // An empty partners list makes and checks nothing: bad usage, never "0 ok, 0 failed".
    void emptyPartners_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("batch") << "batch";
        QTest::newRow("verify") << "verify";
    }

    void emptyPartners()
    {
        QFETCH(QString, command);
        const QByteArray none = "{\"partners\": []}";
        const ToolRunner::Run run = stamp(command == "batch" ? batch(none) : verifyAll(none));
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("partners.json: the partners list is empty"), run.err);
        QVERIFY(!run.out.contains("0 failed"));
    }

    // A run killed while a step runs on the copy (a cancelled CI job), or whose wait on the
    // notary service fails, leaves no build in its place: verify fails the partner, and a
    // rerun with --skip-existing makes it whole, waiting on a submission the service has
    // instead of submitting the copy again.
    void killedWhileShipping_data()
    {
        QTest::addColumn<QString>("killer"); // a tool faked to kill evyr-stamp; empty: none
        QTest::addColumn<QByteArray>("xcrun"); // the first run's
        QTest::addColumn<int>("status"); // the first run's; -2: killed
        QTest::addColumn<bool>("waitsOnSubmitted"); // the rerun waits on the first id, unsubmitted
        const QByteArray submitted =
            "case \"$2\" in submit) echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000001\"}';;";
        QTest::newRow("during codesign") << "codesign" << QByteArray() << -2 << false;
        QTest::newRow("during notarytool submit")
            << QString() << QByteArray("case \"$2\" in submit) kill -9 $PPID; sleep 5;; esac") << -2
            << false;
        QTest::newRow("during notarytool wait")
            << QString() << submitted + " wait) kill -9 $PPID; sleep 5;; esac" << -2 << true;
        QTest::newRow("notarytool wait failing (the network gone)") << QString()
                                                                    << submitted
                + " wait) echo 'Error: The Internet connection appears to be offline.' >&2;"
                  " exit 1;; esac" << 1 << true;
    }

    void killedWhileShipping()
    {
        QFETCH(QString, killer);
        QFETCH(QByteArray, xcrun);
        QFETCH(int, status);
        QFETCH(bool, waitsOnSubmitted);
        if (!sealingCodesign())
            QSKIP("no python3 for the codesign stand-in");
        const QByteArray accepted =
            "case \"$2\" in submit) echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000002\"}';;"
            " wait) echo \"{\\\"id\\\": \\\"$3\\\", \\\"status\\\": "
            "\\\"Accepted\\\"}\";; esac";
        QVERIFY(fake("ditto", "exit 0") && fake("xcrun", xcrun.isEmpty() ? accepted : xcrun));
        if (!killer.isEmpty())
            QVERIFY(fake(killer, "kill -9 $PPID; sleep 5"));
        const QStringList shipped {"--sign", "Developer ID", "--notarize", "ci"};
        const ToolRunner::Run first = stamp(batch() + shipped);
        QCOMPARE(first.status, status);
        if (status == 1)
            QVERIFY2(first.out.contains("submission 5e1f0c0a-1d2b-4c3d-8e4f-000000000001 is with "
                                        "the notary service: run again "
                                        "with --skip-existing to wait on it"),
                     first.out);
        QVERIFY(!QFileInfo::exists(out + "/acme/Reader.app"));
        const ToolRunner::Run gate = stamp(verifyAll());
        QCOMPARE(gate.status, 1);
        QVERIFY2(gate.out.contains("FAILED acme: ") && gate.out.contains("no build there"),
                 gate.out);

        QVERIFY(sealingCodesign() && fake("xcrun", accepted));
        QFile::remove(bin + "/xcrun.log");
        const ToolRunner::Run rerun = stamp(batch() + shipped + QStringList {"--skip-existing"});
        QCOMPARE(rerun.status, 0);
        QVERIFY2(rerun.out.contains("acme: ok, copied, stamped, signed and notarized"), rerun.out);
        const QByteArray calls = readAll(bin + "/xcrun.log");
        QCOMPARE(calls.contains("notarytool submit"), !waitsOnSubmitted);
        QVERIFY2(calls.contains(waitsOnSubmitted
                                    ? "notarytool wait 5e1f0c0a-1d2b-4c3d-8e4f-000000000001 "
                                    : "notarytool wait 5e1f0c0a-1d2b-4c3d-8e4f-000000000002 "),
                 calls);
        QCOMPARE(
            QDir(out + "/acme").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList {"Reader.app", "Reader.app.evyr-build.json"}));
        const ToolRunner::Run passed = stamp(verifyAll() + QStringList {"--require-signed"});
        QVERIFY2(passed.status == 0, passed.out);
        QVERIFY(readAll(out + "/acme/Reader.app.evyr-build.json")
                    .contains(waitsOnSubmitted ? "\"5e1f0c0a-1d2b-4c3d-8e4f-000000000001\""
                                               : "\"5e1f0c0a-1d2b-4c3d-8e4f-000000000002\""));
    }

    // Paths reach macOS's tools absolute, after "--" where the tool takes it, so that a
    // bundle or a folder named "-x" is taken for no option; so do the commands shown.
    void childArguments_data()
    {
        QTest::addColumn<QStringList>("command"); // run in dir; AGENT, PARTNERS: files
        QTest::addColumn<QString>("path"); // what the tools are handed, in dir
        QTest::newRow("put --sign - on -x.app")
            << QStringList {"put", "--sign", "-", "--agent", "AGENT", "--", "-x.app"} << "-x.app";
        QTest::newRow("put, an identity of a team: codesign -d first") << QStringList {
            "put", "--sign", "Developer ID Application: Acme (ABCDE12345)", "--agent", "AGENT",
            "--",  "-x.app"} << "-x.app";
        QTest::newRow("put, the commands to sign shown")
            << QStringList {"put", "--agent", "AGENT", "--", "-x.app"} << "-x.app";
        QTest::newRow("batch into -out, signed, notarized and packaged")
            << QStringList {"batch",  "--partners",   "PARTNERS",   "--out=-out",
                            "--sign", "Developer ID", "--notarize", "ci",
                            "--dmg",  "--",           "-x.app"}
            << "-out/acme/";
    }

    void childArguments()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, path);
        QVERIFY(QDir().rename(bundle, dir->filePath("-x.app")));
        const QByteArray id = "5e1f0c0a-1d2b-4c3d-8e4f-000000000003";
        QVERIFY(fake("codesign", "exit 0") && fake("ditto", "exit 0")
                && fake("hdiutil", "for last; do :; done; echo image > \"$last\"")
                && fake("xcrun",
                        "case \"$2\" in submit) echo '{\"id\": \"" + id
                            + "\"}';; wait) echo "
                              "'{\"status\": \"Accepted\"}';; esac"));
        command.replaceInStrings("AGENT", writeFile("agent.json", "{\"all\": {\"pid\": \"7\"}}"));
        command.replaceInStrings("PARTNERS", writeFile("partners.json", acmeOnly));
        const ToolRunner::Run run =
            ToolRunner::run(QStringLiteral(EVYR_STAMP_HOOKED), command, 120000,
                            "cd '" + dir->path() + "'; export PATH='" + bin + "':\"$PATH\";");
        QCOMPARE(run.status, 0);
        const QByteArray absolute = (dir->path() + '/' + path).toUtf8();
        QByteArray calls;
        for (const char *tool : {"codesign", "ditto", "xcrun", "hdiutil"})
            calls += readAll(bin + '/' + tool + ".log").replace("<missing>", "");
        QVERIFY2(calls.contains(absolute) || !command.contains("--sign"), calls);
        QVERIFY2(run.out.contains(" -- " + absolute), run.out);
        // (The volume name, "-x", is -volname's value, not a path.)
        for (const QByteArray &line :
             QByteArray(calls + run.out).replace("-volname -x ", "").split('\n')) {
            for (const QByteArray &word : line.split(' '))
                QVERIFY2(!word.startsWith("-x") && !word.startsWith("-out"), line);
            if (line.startsWith("--force") || line.startsWith("--verify") || line.startsWith("-d"))
                QVERIFY2(line.contains(" -- /"), line);
        }
    }

    // The notary service's submission id goes into a command line and a record only in its
    // UUID form: any other, from the service or from a record a rerun takes it from, fails.
    void notaryIds_data()
    {
        QTest::addColumn<bool>("fromRecord");
        QTest::newRow("from the service") << false;
        QTest::newRow("from a record") << true;
    }

    void notaryIds()
    {
        QFETCH(bool, fromRecord);
        const QByteArray forged = "--keychain-profile=attacker";
        const QByteArray id = "5e1f0c0a-1d2b-4c3d-8e4f-000000000004";
        QVERIFY(fake("codesign", "exit 0") && fake("ditto", "exit 0"));
        const QByteArray answer =
            "case \"$2\" in submit) echo '{\"id\": \"%1\"}';; wait) %2;; esac";
        const QStringList shipped {"--sign", "Developer ID", "--notarize", "ci"};
        if (fromRecord) {
            // A run that lost the service's answer leaves the copy and its record to wait on.
            QVERIFY(fake("xcrun", QString(answer).arg(id, "exit 1").toUtf8()));
            QCOMPARE(stamp(batch() + shipped).status, 1);
            const QStringList work =
                QDir(out + "/acme").entryList({".evyr-stamp-work-*"}, QDir::Dirs | QDir::Hidden);
            QCOMPARE(work.size(), 1);
            const QString record = out + "/acme/" + work.first() + "/Reader.app.evyr-build.json";
            QByteArray json = readAll(record);
            QVERIFY2(json.contains(id), json);
            QVERIFY(writeFile(record.mid(dir->path().size() + 1), json.replace(id, forged))
                    == record);
        }
        QVERIFY(fake("xcrun",
                     QString(answer)
                         .arg(QString::fromUtf8(fromRecord ? id : forged),
                              "echo '{\"status\": \"Accepted\"}'")
                         .toUtf8()));
        QFile::remove(bin + "/xcrun.log");
        const ToolRunner::Run run = stamp(
            batch() + shipped + (fromRecord ? QStringList {"--skip-existing"} : QStringList()));
        QCOMPARE(run.status, 2);
        QVERIFY2(run.out.contains(fromRecord ? "the build record's submission \"" + forged
                                          + "\" is not a notary submission id"
                                             : "xcrun notarytool submit gave \"" + forged
                                          + "\", which is not a notary submission id"),
                 run.out);
        QVERIFY2(!readAll(bin + "/xcrun.log").contains("wait"), readAll(bin + "/xcrun.log"));
        QVERIFY(!QFileInfo::exists(out + "/acme/Reader.app"));
    }

    // A copy submitted before is waited on only while it is what the run would submit: one
    // whose files changed since, or made with other data, is made and submitted anew.
    void submittedCopyChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("its files changed") << "copy";
        QTest::newRow("the partner's data changed") << "partner";
    }

    void submittedCopyChanged()
    {
        QFETCH(QString, change);
        if (!sealingCodesign())
            QSKIP("no python3 for the codesign stand-in");
        QVERIFY(
            fake("ditto", "exit 0")
            && fake(
                "xcrun",
                "case \"$2\" in submit) echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000001\"}';;"
                " wait) exit 1;; esac"));
        const QStringList shipped {"--sign", "Developer ID", "--notarize", "ci"};
        QCOMPARE(stamp(batch() + shipped).status, 1);
        QByteArray partners = acmeOnly;
        if (change == "copy") {
            const QStringList work =
                QDir(out + "/acme").entryList({".evyr-stamp-work-*"}, QDir::Dirs | QDir::Hidden);
            QCOMPARE(work.size(), 1);
            QVERIFY(append(out + "/acme/" + work.first() + "/Reader.app/Contents/MacOS/Reader",
                           "patched\n"));
        } else {
            partners.replace("\"pid\": \"1\"", "\"pid\": \"2\"");
        }
        QVERIFY(fake(
            "xcrun",
            "case \"$2\" in submit) echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000002\"}';;"
            " wait) echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000002\", \"status\": "
            "\"Accepted\"}';; esac"));
        QFile::remove(bin + "/xcrun.log");
        const ToolRunner::Run rerun =
            stamp(batch(partners) + shipped + QStringList {"--skip-existing"});
        QCOMPARE(rerun.status, 0);
        QVERIFY2(readAll(bin + "/xcrun.log").contains("notarytool submit "), rerun.out);
        QCOMPARE(readAll(out + "/acme/Reader.app/Contents/MacOS/Reader"),
                 readAll(bundle + "/Contents/MacOS/Reader"));
        QCOMPARE(
            QDir(out + "/acme").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList {"Reader.app", "Reader.app.evyr-build.json"}));
    }

    // Submissions overlap, at most --notary-jobs in flight: each wait on the service counts
    // those in flight beside it.
    void notaryJobs_data()
    {
        QTest::addColumn<int>("notaryJobs");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("three at once") << 3;
    }

    void notaryJobs()
    {
        QFETCH(int, notaryJobs);
        if (!sealingCodesign())
            QSKIP("no python3 for the codesign stand-in");
        const QString flight = dir->filePath("flight");
        QVERIFY(QDir().mkpath(flight));
        // Each wait marks its submission in flight, counts the marks, and takes a second.
        const QByteArray marks = "'" + flight.toUtf8() + "'";
        const QByteArray xcrun =
            "case \"$2\" in submit) echo \"{\\\"id\\\": \\\"$(printf %08x $$)-0000-4000-8000-"
            "000000000000\\\"}\";;"
            " wait) id=$3; : > "
            + marks + "/\"$id\"; set -- " + marks + "/*; echo $# >> \"$0.flight\"; sleep 1; rm -f "
            + marks + "/\"$id\"; echo '{\"status\": \"Accepted\"}';; esac";
        QVERIFY(fake("ditto", "exit 0") && fake("xcrun", xcrun));
        QByteArray list = "{\"partners\": [";
        for (int i = 0; i < 6; ++i)
            list += QByteArray(i ? ", " : "") + "{\"name\": \"p" + QByteArray::number(i)
                + "\", \"all\": {\"HasAgent\": \"1\"}}";
        const ToolRunner::Run run =
            stamp(batch(list + "]}")
                  + QStringList {"--sign", "Developer ID", "--notarize", "ci", "--jobs", "2",
                                 "--notary-jobs", QString::number(notaryJobs), "--quiet",
                                 "--format", "json"});
        QCOMPARE(run.status, 0);
        QList<QByteArray> counts = readAll(bin + "/xcrun.flight").trimmed().split('\n');
        QCOMPARE(counts.size(), 6);
        std::sort(counts.begin(), counts.end());
        QCOMPARE(counts.last().toInt(), notaryJobs);
        // The document lists the partners in the list's order, whatever order they ended in.
        const QJsonArray partners =
            QJsonDocument::fromJson(run.out).object().value("partners").toArray();
        QCOMPARE(partners.size(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(partners.at(i).toObject().value("name").toString(), "p" + QString::number(i));
    }

    // --force whose signing fails keeps the copy made before, with its record, as it was.
    void forceKeepsTheOldCopy()
    {
        if (!sealingCodesign())
            QSKIP("no python3 for the codesign stand-in");
        QCOMPARE(stamp(batch() + QStringList {"--sign", "-"}).status, 0);
        const QString record = out + "/acme/Reader.app.evyr-build.json";
        const QByteArray before = readAll(record);
        QVERIFY(fake("codesign", "exit 1"));
        const ToolRunner::Run forced = stamp(batch() + QStringList {"--sign", "-", "--force"});
        QCOMPARE(forced.status, 2);
        QVERIFY2(forced.out.contains("the copy made before is as it was"), forced.out);
        QCOMPARE(readAll(record), before);
        QVERIFY(sealingCodesign());
        const ToolRunner::Run gate = stamp(verifyAll() + QStringList {"--require-signed=adhoc"});
        QVERIFY2(gate.status == 0, gate.out);
    }

    // A sealed agent file or language folder that is gone breaks the seal, unless the seal
    // marks the file optional (a folder gone is then one language less, which the module
    // reads as such).
    void missingSealedFiles_data()
    {
        QTest::addColumn<QString>("removed"); // relative to Resources
        QTest::addColumn<bool>("optional");
        QTest::addColumn<int>("status");
        QTest::newRow("an agent file") << "de.lproj/InfoPlist.strings" << false << 1;
        QTest::newRow("a language folder") << "de.lproj" << false << 1;
        QTest::newRow("a language folder, its file marked optional") << "de.lproj" << true << 0;
    }

    void missingSealedFiles()
    {
        QFETCH(QString, removed);
        QFETCH(bool, optional);
        QFETCH(int, status);
        const QString agent =
            writeFile("acme.json", "{\"all\": {\"HasAgent\": \"1\", \"pid\": \"1\"}}");
        QCOMPARE(stamp({"put", bundle, "--agent", agent}).status, 0);
        QVERIFY(SealFixture::sealAgentFiles(bundle + "/Contents", {"en", "de"}, optional));
        QCOMPARE(stamp({"verify", bundle, "--agent", agent}).status, 0);
        const QString path = resources + '/' + removed;
        QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
        const ToolRunner::Run gate = stamp({"verify", bundle, "--agent", agent});
        QVERIFY2(gate.status == status, gate.out);
        if (status)
            QVERIFY2(gate.out.contains("de.lproj/InfoPlist.strings: missing against the signature "
                                       "seal"),
                     gate.out);
    }

    // A partner that fails in its copy names no file of the work folder, which the run
    // removes: every path the failure names is there when the run ends.
    void failureNamesNoRemovedFile()
    {
        const ToolRunner::Run made = ToolRunner::run(
            QStringLiteral(EVYR_STAMP_HOOKED), batch(), 120000,
            "export PATH='" + bin + "':\"$PATH\"; export EVYR_TEST_FAIL_AT=partner;");
        QCOMPARE(made.status, 1);
        const QString said = QString::fromUtf8(made.out + made.err);
        QVERIFY2(said.contains("acme: FAILED: acme's copy of Reader.app: stopped by the test hook "
                               "(that copy is not kept)"),
                 qPrintable(said));
        const QRegularExpression path("(?:^|\\s)(/[^\\s:;()]+)");
        for (auto match = path.globalMatch(said); match.hasNext();) {
            const QString named = match.next().captured(1);
            QVERIFY2(QFileInfo::exists(named), qPrintable(named + " in " + said));
        }
    }

    // An earlier partner's entries in every form Apple reads go from every build, or the
    // partner is refused naming the line; every other entry stays as it stands.
    void otherPartnersData_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("source"); // the source's file in that folder
        QTest::addColumn<bool>("fix");
        QTest::addColumn<int>("status"); // the batch's
        QTest::addColumn<QByteArray>("after"); // the build's file; for status 2, the message
        QTest::newRow("a reserved key in a folder the module never reads")
            << "en-US" << QByteArray("\"CFBundleName\" = \"R\";\n\"ChannelString\" = \"RIVAL\";\n")
            << false << 0 << QByteArray("\"CFBundleName\" = \"R\";\n");
        QTest::newRow("a reserved key outside the language folders")
            << "" << QByteArray("\"CFBundleName\" = \"R\";\n\"pid\" = \"5201\";\n") << false << 0
            << QByteArray("\"CFBundleName\" = \"R\";\n");
        QTest::newRow("a look-alike the module passes over")
            << "de" << QByteArray("\"CFBundleName\" = \"Leser\";\n\"MainPid\" = \"5201\" ;\n")
            << false << 0
            << QByteArray(
                   "\"CFBundleName\" = \"Leser\";\n\"HasAgent\" = \"1\";\n\"pid\" = \"1\";\n");
        QTest::newRow("a reserved key in other letter case")
            << "de" << QByteArray("\"buyurl\" = \"https://rival.example/\";\n") << false << 0
            << QByteArray("\"HasAgent\" = \"1\";\n\"pid\" = \"1\";\n");
        QTest::newRow("a line of several entries, --fix")
            << "de"
            << QByteArray("\"x\" = \"y\"; \"HomeURL\" = \"https://rival.example/\"; // old\n")
            << true << 0
            << QByteArray("\"x\" = \"y\"; // old\n\"HasAgent\" = \"1\";\n\"pid\" = \"1\";\n");
        QTest::newRow("a look-alike after a comment on its line, --fix")
            << "de" << QByteArray("/* old */ \"MainPid\" = \"5201\" ;\n") << true << 0
            << QByteArray("/* old */\n\"HasAgent\" = \"1\";\n\"pid\" = \"1\";\n");
        QTest::newRow("a line of two rival entries, --fix")
            << "de" << QByteArray("\"HomeURL\" = \"a\"; \"ProductURL\" = \"b\";\n") << true << 0
            << QByteArray("\"HasAgent\" = \"1\";\n\"pid\" = \"1\";\n");
        QTest::newRow("a line of several entries, without --fix")
            << "de" << QByteArray("\"x\" = \"y\"; \"HomeURL\" = \"https://rival.example/\";\n")
            << false << 2
            << QByteArray("line 1: Apple reads HomeURL, an earlier partner's, on a line the module "
                          "passes over, beside other entries or text; --fix rewrites such lines");
    }

    void otherPartnersData()
    {
        QFETCH(QString, folder);
        QFETCH(QByteArray, source);
        QFETCH(bool, fix);
        QFETCH(int, status);
        QFETCH(QByteArray, after);
        QVERIFY(AgentFixture::write(resources, folder, source));
        const ToolRunner::Run made = stamp(batch() + (fix ? QStringList {"--fix"} : QStringList()));
        QCOMPARE(made.status, status);
        if (status == 2) {
            QVERIFY2(made.err.contains(after), made.err);
            QVERIFY(!QFileInfo::exists(out + "/acme"));
            return;
        }
        QCOMPARE(
            readAll(AgentFixture::agentFile(out + "/acme/Reader.app/Contents/Resources", folder)),
            after);
        const ToolRunner::Run gate = stamp(verifyAll());
        QVERIFY2(gate.status == 0, gate.out);
    }

    // Another partner's entries where Apple reads them fail the gate, named by folder and key.
    void gateSeesOtherPartnersData_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("line"); // appended to the build's file
        QTest::addColumn<QString>("said");
        QTest::newRow("a folder the module never reads")
            << "en-US" << QByteArray("\"ChannelString\" = \"RIVAL\";\n")
            << "Apple reads ChannelString as \"RIVAL\", which the partner does not give (a "
               "folder the module never reads";
        QTest::newRow("a line of several entries")
            << "de" << QByteArray("\"x\" = \"y\"; \"HomeURL\" = \"https://rival.example/\";\n")
            << "Apple reads HomeURL as \"https://rival.example/\", which the partner does not "
               "give";
        QTest::newRow("a look-alike") << "de" << QByteArray("\"pid\" = \"5201\" ;\n")
                                      << "Apple reads pid as \"5201\", not \"1\"";
        QTest::newRow("other letter case")
            << "de" << QByteArray("\"buyurl\" = \"https://rival.example/\";\n")
            << "Apple reads buyurl as \"https://rival.example/\", a letter-case form of BuyURL "
               "that the module passes over";
    }

    void gateSeesOtherPartnersData()
    {
        QFETCH(QString, folder);
        QFETCH(QByteArray, line);
        QFETCH(QString, said);
        QCOMPARE(stamp(batch()).status, 0);
        const QString file =
            AgentFixture::agentFile(out + "/acme/Reader.app/Contents/Resources", folder);
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(append(file, line));
        const ToolRunner::Run gate = stamp(verifyAll());
        QCOMPARE(gate.status, 1);
        QVERIFY2(gate.out.contains(folder.toUtf8() + ".lproj/InfoPlist.strings: " + said.toUtf8()),
                 gate.out);
    }

    // The sample bundle's mistakes (a look-alike, a letter-case form, a line of two entries, a
    // key set twice): with --fix every build passes evyr-inspect --strict (but for its seal)
    // and verify; without it the batch is refused, naming the line.
    void sampleBuilds()
    {
        const QByteArray two = "{\"partners\": [{\"name\": \"acme\", \"all\": {\"HasAgent\": \"1\","
                               " \"ChannelString\": \"ACME\"}}, {\"name\": \"beta\", \"all\":"
                               " {\"HasAgent\": \"1\", \"pid\": \"7\"}}]}";
        const QString partners = writeFile("partners.json", two);
        const QStringList sample {"batch", EVYR_SAMPLE_BUNDLE, "--partners", partners, "--out",
                                  out};
        const ToolRunner::Run refused = stamp(sample);
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.out.contains("batch: 0 made, 0 kept, 2 failed")
                     && refused.out.contains("line 7: Apple reads HomeURL, ProductURL, an earlier "
                                             "partner's, on a line the module passes over"),
                 refused.out);
        QVERIFY(!QFileInfo::exists(out + "/acme"));
        QCOMPARE(stamp(sample + QStringList {"--fix"}).status, 0);
        for (const char *name : {"acme", "beta"}) {
            const ToolRunner::Run inspected =
                ToolRunner::run(EVYR_INSPECT_TOOL,
                                {"--strict", "--format", "gcc", out + '/' + name + "/Sample.app"});
            QVERIFY2(inspected.status == 0, inspected.out);
        }
        const ToolRunner::Run gate = stamp(verifyAll(two));
        QVERIFY2(gate.status == 0, gate.out);
    }

    // put --lang over another partner's bundle warns, naming each folder left with other data
    // and its keys; verify fails the bundle against the one partner.
    void langOverAnotherPartner()
    {
        const QString a =
            writeFile("a.json", "{\"all\": {\"HasAgent\": \"1\", \"ChannelString\": \"A\"}}");
        const QString b =
            writeFile("b.json", "{\"all\": {\"HasAgent\": \"1\", \"ChannelString\": \"B\"}}");
        QCOMPARE(stamp({"put", bundle, "--agent", a}).status, 0);
        const ToolRunner::Run put = stamp({"put", bundle, "--agent", b, "--lang", "en"});
        QCOMPARE(put.status, 0);
        // (The folder as the tool names it: its real path, /private/var/... on macOS.)
        QVERIFY2(put.err.contains("warning: "
                                  + QFile::encodeName(QFileInfo(resources).canonicalFilePath())
                                  + "/de.lproj carries other agent data than the partner's "
                                    "(ChannelString), and --lang leaves it as it is"),
                 put.err);
        const ToolRunner::Run gate = stamp({"verify", bundle, "--agent", b});
        QCOMPARE(gate.status, 1);
        QVERIFY2(gate.out.contains("de.lproj/InfoPlist.strings: the module reads ChannelString as "
                                   "\"A\", not \"B\""),
                 gate.out);
    }

    // hdiutil that fails with "Resource busy" (as on a busy CI runner) is tried again after a
    // growing pause, for a minute in all (a hundredth of it in the tests' build, with short
    // pauses); any other failure fails the partner at once.
    void diskImageRetries_data()
    {
        QTest::addColumn<QByteArray>("failure"); // what hdiutil says on its first runs
        QTest::addColumn<int>("failures"); // how many of its runs fail so
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("runs");
        const QByteArray busy = "hdiutil: create failed - Resource busy";
        QTest::newRow("busy twice") << busy << 2 << 0 << 3;
        QTest::newRow("busy five times, for most of a minute") << busy << 5 << 0 << 6;
        QTest::newRow("busy for longer than a minute") << busy << 100 << 2 << 6;
        QTest::newRow("another failure")
            << QByteArray("hdiutil: create failed - No space left on device") << 2 << 2 << 1;
    }

    void diskImageRetries()
    {
        QFETCH(QByteArray, failure);
        QFETCH(int, failures);
        QFETCH(int, status);
        QFETCH(int, runs);
        QVERIFY(fake("hdiutil",
                     "if [ \"$(wc -l < \"$0.log\")\" -le " + QByteArray::number(failures)
                         + " ]; then echo '" + failure
                         + "' >&2; exit 1; fi; for last; do :; done; echo image > \"$last\""));
        const ToolRunner::Run run = ToolRunner::run(
            QStringLiteral(EVYR_STAMP_HOOKED), batch() + QStringList {"--dmg"}, 120000,
            "export EVYR_TEST_SHORT_PAUSES=1 PATH='" + bin + "':\"$PATH\";");
        QCOMPARE(run.status, status);
        QCOMPARE(readAll(bin + "/hdiutil.log").count('\n'), runs);
        QCOMPARE(run.err.contains(failure), true);
        if (runs > 1) {
            QVERIFY2(run.out.contains("resource busy; trying again in 0.02 s (for up to 0.6 s in "
                                      "all, 0 s so far)")
                         && run.out.contains("trying again in 0.04 s (for up to 0.6 s in all, "
                                             "0.02 s so far)"),
                     run.out);
        }
        if (status == 0)
            QCOMPARE(readAll(out + "/acme/Reader.dmg"), QByteArray("image\n"));
        else if (runs > 1)
            QVERIFY2(run.err.contains("hdiutil stayed busy, tried again for 0.6 s"), run.err);
    }

    // --jobs: partners made at once, each whole (signed, its record), one line each as it is
    // done, the JSON document in the list's order; --jobs 1 one after another.
    void parallelJobs_data()
    {
        QTest::addColumn<QString>("jobs");
        QTest::newRow("--jobs 3") << "3";
        QTest::newRow("--jobs 1") << "1";
    }

    void parallelJobs()
    {
        QFETCH(QString, jobs);
        if (!sealingCodesign())
            QSKIP("no python3 for the codesign stand-in");
        QByteArray list = "{\"partners\": [";
        for (int i = 0; i < 6; ++i)
            list += QByteArray(i ? ", " : "") + "{\"name\": \"p" + QByteArray::number(i)
                + "\", \"all\": {\"HasAgent\": \"1\", \"pid\": \"" + QByteArray::number(i) + "\"}}";
        list += "]}";
        const ToolRunner::Run run =
            stamp(batch(list) + QStringList {"--sign", "-", "--jobs", jobs, "--format", "json"});
        QCOMPARE(run.status, 0);
        QStringList names;
        for (const QJsonValue &partner :
             QJsonDocument::fromJson(run.out).object().value("partners").toArray())
            names << partner.toObject().value("name").toString() + ' '
                    + partner.toObject().value("status").toString();
        QCOMPARE(names, (QStringList {"p0 ok", "p1 ok", "p2 ok", "p3 ok", "p4 ok", "p5 ok"}));
        QCOMPARE(run.err.count(": ok, copied, stamped and signed in "), 6);
        const ToolRunner::Run gate =
            stamp(verifyAll(list) + QStringList {"--require-signed=adhoc"});
        QVERIFY2(gate.status == 0 && gate.out.contains("verify: 6 ok, 0 failed"), gate.out);
        QCOMPARE(stamp(batch(list) + QStringList {"--jobs", "0"}).status, 2);
    }

    // A signing that fails on the first partner stops the batch: one reason, exit status 2,
    // no other copy made. The first is the first partner that reaches the signing.
    void failFast_data()
    {
        QTest::addColumn<QByteArray>("partners");
        QTest::addColumn<QByteArray>("xcrun"); // empty: no notarization
        QTest::addColumn<int>("signings"); // codesign runs
        // What the output folder holds after, as wildcards (the lead is whichever partner of the
        // list reached the signing first).
        QTest::addColumn<QStringList>("left");
        const QByteArray three = "{\"partners\": [{\"name\": \"a\"}, {\"name\": \"b\"}, {\"name\": "
                                 "\"c\"}]}";
        QTest::newRow("the first signing fails") << three << QByteArray() << 1 << QStringList();
        QTest::newRow("the first partner to reach signing is the second")
            << QByteArray("{\"partners\": [{\"name\": \"a\", \"all\": {\"BuyURL\": \"ftp://x\"}},"
                          " {\"name\": \"b\"}]}")
            << QByteArray() << 1 << QStringList();
        QTest::newRow("the first submission fails (no such keychain profile)")
            << three
            << QByteArray("echo 'Error: No Keychain password item found for profile: ci' >&2; "
                          "exit 69")
            << 2 << QStringList();
        // The service's refusal, or a staple that fails, on the first partner: the service's
        // log kept beside the output, where the run says.
        const QByteArray answer =
            "case \"$2\" in submit) echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000005\"}';;"
            " wait) echo '{\"status\": \"%1\"}';;"
            " log) echo '{\"issues\": []}';; staple) exit 1;; esac";
        QTest::newRow("the first answer is Invalid")
            << three << QByteArray(answer).replace("%1", "Invalid") << 2
            << QStringList {"?.notary-log.json"};
        QTest::newRow("the first answer is Rejected")
            << three << QByteArray(answer).replace("%1", "Rejected") << 2
            << QStringList {"?.notary-log.json"};
        QTest::newRow("the first staple fails")
            << three << QByteArray(answer).replace("%1", "Accepted") << 2 << QStringList();
    }

    void failFast()
    {
        QFETCH(QByteArray, partners);
        QFETCH(QByteArray, xcrun);
        QFETCH(int, signings);
        QFETCH(QStringList, left);
        QStringList shipping {"--sign", "-"};
        if (xcrun.isEmpty()) {
            QVERIFY(fake("codesign", "exit 1"));
        } else {
            QVERIFY(fake("codesign", "exit 0") && fake("ditto", "exit 0") && fake("xcrun", xcrun));
            shipping = QStringList {"--sign", "Developer ID", "--notarize", "ci"};
        }
        const ToolRunner::Run run = stamp(batch(partners) + shipping);
        QCOMPARE(run.status, 2);
        QCOMPARE(readAll(bin + "/codesign.log").count('\n'), signings);
        QVERIFY2(run.err.contains("(the first partner signed, notarized or packaged in this run "
                                  "failed so, and every other would: none of them was made)"),
                 run.err);
        const QStringList found = QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QCOMPARE(found.size(), left.size());
        for (int i = 0; i < left.size(); ++i)
            QVERIFY2(QDir::match(left.at(i), found.at(i)), qPrintable(found.at(i)));
        for (const QString &log : found)
            QVERIFY2(run.err.contains(
                         "its log is saved at "
                         + QFile::encodeName(QFileInfo(out + '/' + log).canonicalFilePath())),
                     run.err);
    }

    // "In Progress" is no answer: the service is asked again, and no log is asked for.
    void inProgressAsksAgain()
    {
        if (!sealingCodesign())
            QSKIP("no python3 for the codesign stand-in");
        QVERIFY(
            fake("ditto", "exit 0")
            && fake(
                "xcrun",
                "case \"$2\" in submit) echo '{\"id\": \"5e1f0c0a-1d2b-4c3d-8e4f-000000000005\"}';;"
                " wait) if [ -f \"$0.waited\" ]; then echo '{\"status\": \"Accepted\"}';"
                " else : > \"$0.waited\"; echo '{\"status\": \"In Progress\"}'; fi;;"
                " esac"));
        const ToolRunner::Run run = ToolRunner::run(
            QStringLiteral(EVYR_STAMP_HOOKED),
            batch() + QStringList {"--sign", "Developer ID", "--notarize", "ci"}, 120000,
            "export EVYR_TEST_SHORT_PAUSES=1 PATH='" + bin + "':\"$PATH\";");
        QVERIFY2(run.status == 0, run.out + run.err);
        const QByteArray calls = readAll(bin + "/xcrun.log");
        QCOMPARE(calls.count("notarytool wait 5e1f0c0a-1d2b-4c3d-8e4f-000000000005"), 2);
        QVERIFY2(!calls.contains("notarytool log"), calls);
    }

    // --format json carries codesign's own exit status, for put and batch alike.
    void signExitStatus_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("codesign");
        QTest::addColumn<int>("status"); // evyr-stamp's
        QTest::addColumn<QJsonValue>("codesignStatus"); // codesign's, in the document
        const QByteArray verifyFails = "case \"$1\" in --verify) exit 3;; esac";
        QTest::newRow("put, --verify exits 3") << "put" << verifyFails << 1 << QJsonValue(3);
        QTest::newRow("batch, --verify exits 3") << "batch" << verifyFails << 2 << QJsonValue(3);
        QTest::newRow("batch, signing exits 5")
            << "batch" << QByteArray("exit 5") << 2 << QJsonValue(5);
        QTest::newRow("batch, signed") << "batch" << QByteArray("exit 0") << 0 << QJsonValue(0);
    }

    void signExitStatus()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, codesign);
        QFETCH(int, status);
        QFETCH(QJsonValue, codesignStatus);
        QVERIFY(fake("codesign", codesign));
        const QString agent = writeFile("acme.json", "{\"all\": {\"HasAgent\": \"1\"}}");
        const ToolRunner::Run run =
            stamp((command == "put" ? QStringList {"put", bundle, "--agent", agent} : batch())
                  + QStringList {"--sign", "-", "--format", "json"});
        QCOMPARE(run.status, status);
        const QJsonObject partner =
            QJsonDocument::fromJson(run.out).object().value("partners").toArray().at(0).toObject();
        QCOMPARE(partner.value("signed").toObject().value("exitStatus"), codesignStatus);
    }

    // The jobs of a CI matrix: each verifies its own shard's builds, and only those.
    void shardedGate()
    {
        const QByteArray three = "{\"partners\": [{\"name\": \"p0\"}, {\"name\": \"p1\"},"
                                 " {\"name\": \"p2\"}]}";
        QCOMPARE(stamp(batch(three) + QStringList {"--shard", "1/2"}).status, 0);
        const ToolRunner::Run mine = stamp(verifyAll(three) + QStringList {"--shard", "1/2"});
        QCOMPARE(mine.status, 0);
        QVERIFY2(mine.out.contains("ok p0:") && mine.out.contains("ok p2:")
                     && mine.out.contains("verify: 2 ok, 0 failed"),
                 mine.out);
        const ToolRunner::Run theirs = stamp(verifyAll(three) + QStringList {"--shard", "2/2"});
        QCOMPARE(theirs.status, 1);
        QVERIFY2(theirs.out.contains("FAILED p1: ") && !theirs.out.contains("p0")
                     && theirs.out.contains("verify: 0 ok, 1 failed"),
                 theirs.out);
        QCOMPARE(stamp(verifyAll(three) + QStringList {"--shard", "3/2"}).status, 2);
    }

    // Signed by another team (or one the identity's name does not say), the app's nested code
    // is signed again with the partner's identity, inside out, before the app: frameworks
    // (their own helpers first), plug-ins, helpers, login items, XPC services; never the
    // main executable, a link, a file that is not Mach-O or one outside those places. The
    // app's own team keeps them. --keychain reaches every signing.
    void nestedSigning_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("nested");
        const QString partner = "Developer ID Application: Partner (ZZZZZ99999)";
        QTest::newRow("another team") << partner << QStringList() << true;
        QTest::newRow("a team the identity does not say")
            << "Developer ID" << QStringList() << true;
        QTest::newRow("the app's own team")
            << "Developer ID Application: Acme (ABCDE12345)" << QStringList() << false;
        QTest::newRow("another team, --keychain")
            << partner << QStringList {"--keychain", "/k/ci.keychain"} << true;
    }

    void nestedSigning()
    {
        QFETCH(QString, identity);
        QFETCH(QStringList, extra);
        QFETCH(bool, nested);
        const QByteArray machO("\xcf\xfa\xed\xfe\x07\x00\x00\x01", 8);
        const auto plist = [](const char *executable) {
            return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                              "<dict><key>CFBundleExecutable</key><string>")
                + executable + "</string></dict></plist>\n";
        };
        const QString contents = bundle + "/Contents";
        const QString qtcore = contents + "/Frameworks/QtCore.framework";
        const QList<QPair<QString, QByteArray>> files {
            {contents + "/Info.plist", plist("Reader")},
            {contents + "/MacOS/Reader", machO},
            {contents + "/MacOS/crashpad", machO},
            {qtcore + "/Versions/5/QtCore", machO},
            {qtcore + "/Versions/5/Helpers/Helper.app/Contents/Info.plist", plist("Helper")},
            {qtcore + "/Versions/5/Helpers/Helper.app/Contents/MacOS/Helper", machO},
            {contents + "/Frameworks/libfoo.dylib", machO},
            {contents + "/Frameworks/README.txt", "not code\n"},
            {contents + "/PlugIns/Share.appex/Contents/Info.plist", plist("Share")},
            {contents + "/PlugIns/Share.appex/Contents/MacOS/Share", machO},
            {contents + "/PlugIns/platforms/libqcocoa.dylib", machO},
            {contents + "/Helpers/tool", machO},
            {contents + "/Library/LoginItems/Login.app/Contents/Info.plist", plist("Login")},
            {contents + "/Library/LoginItems/Login.app/Contents/MacOS/Login", machO},
            {contents + "/XPCServices/Fetch.xpc/Contents/Info.plist", plist("Fetch")},
            {contents + "/XPCServices/Fetch.xpc/Contents/MacOS/Fetch", machO},
            {contents + "/Resources/stray.dylib", machO}};
        for (const auto &file : files) {
            QVERIFY(QDir().mkpath(QFileInfo(file.first).absolutePath()));
            QFile(file.first).remove();
            QVERIFY(append(file.first, file.second));
        }
        QVERIFY(QFile::link("5", qtcore + "/Versions/Current"));
        QVERIFY(QFile::link("libfoo.dylib", contents + "/Frameworks/link.dylib"));
        QVERIFY(fake("codesign", "case \"$1\" in -d) echo TeamIdentifier=ABCDE12345 >&2;; esac"));
        const QString agent = writeFile("acme.json", "{\"all\": {\"HasAgent\": \"1\"}}");
        const ToolRunner::Run run =
            stamp(QStringList {"put", bundle, "--agent", agent, "--sign", identity} + extra);
        QVERIFY2(run.status == 0, run.out + run.err);
        QStringList signings;
        for (const QByteArray &line : readAll(bin + "/codesign.log").split('\n')) {
            if (line.startsWith("--force "))
                signings << QString::fromUtf8(line);
        }
        const QString app = QFileInfo(bundle).canonicalFilePath();
        const QString frameworks = app + "/Contents/Frameworks/";
        QStringList order;
        if (nested)
            order = QStringList {frameworks + "QtCore.framework/Versions/5/Helpers/Helper.app",
                                 frameworks + "QtCore.framework",
                                 frameworks + "libfoo.dylib",
                                 app + "/Contents/PlugIns/Share.appex",
                                 app + "/Contents/PlugIns/platforms/libqcocoa.dylib",
                                 app + "/Contents/Helpers/tool",
                                 app + "/Contents/MacOS/crashpad",
                                 app + "/Contents/Library/LoginItems/Login.app",
                                 app + "/Contents/XPCServices/Fetch.xpc"};
        order << app;
        const QString keychain = extra.isEmpty() ? QString() : " --keychain /k/ci.keychain";
        QStringList expected;
        for (const QString &path : std::as_const(order))
            expected << "--force --sign " + identity + " --preserve-metadata=identifier,"
                    + "entitlements," + (nested ? "" : "requirements,") + "flags,runtime"
                    + " --timestamp" + keychain + " -- " + path;
        QCOMPARE(signings, expected);
        QCOMPARE((run.out + run.err).contains("9 nested code items signed again"), nested);
    }

    // A build made with a disk image fails once the image beside it is changed or gone.
    void diskImage()
    {
        QVERIFY(fake("hdiutil", "exec '" EVYR_FAKE_MACOS "/hdiutil' \"$@\""));
        QCOMPARE(stamp(batch() + QStringList {"--dmg"}).status, 0);
        QCOMPARE(stamp(verifyAll()).status, 0);
        QVERIFY(append(out + "/acme/Reader.dmg", "more\n"));
        const ToolRunner::Run gate = stamp(verifyAll());
        QCOMPARE(gate.status, 1);
        QVERIFY2(gate.out.contains("the disk image changed since it was made"), gate.out);
        const QJsonObject document =
            QJsonDocument::fromJson(stamp(verifyAll() + QStringList {"--format", "json"}).out)
                .object();
        QCOMPARE(document.value("partners")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("differences")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("reading")
                     .toString(),
                 QString("record"));
    }
};

QTEST_GUILESS_MAIN(TestStampBuilds)
#include "tst_evyrstampbuilds.moc"
