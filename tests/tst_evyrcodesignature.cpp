// A Mach-O executable's code signature read on any system: the code directory's page hashes,
// the Info.plist and seal its special slots bind, ad hoc or an identity's with its team, in a
// thin or a universal file; a cut or malformed signature is unreadable, never a crash.
#include "evyrcodesignature.h"

#include "machofixture.h"
#include "moduletest.h"

#include <QTest>

// read_data() builds whole files with MachOFixture, each with one property changed from a common
// signing, and read() compares what the reader reports for each. damaged() takes one small signed
// file and checks how the reader copes with cuts and flipped bytes.
class TestCodeSignature : public ModuleTest
{
    Q_OBJECT

private Q_SLOTS:
    void read_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("kind"); // "not", "unsigned", "signed", "unreadable"
        // One code directory is expected for each signed executable in the file. Where the count
        // is 0 the three columns after it are never compared, so their values there are fillers.
        QTest::addColumn<int>("directories");
        QTest::addColumn<bool>("adHoc");
        QTest::addColumn<QString>("team");
        QTest::addColumn<QStringList>("badPages");
        // At 9000 bytes the code spans several pages, so the byte changed at offset 5000 lies in
        // the code and not in the signature.
        const QByteArray code = QByteArray(9000, 'c');
        MachOFixture::Signing bound;
        // read() hashes these same two literals again to check the special slots, so a change here
        // needs the same change there.
        bound.infoPlist = "<plist/>";
        bound.codeResources = "<seal/>";
        // The copy differs from the ad hoc signing by its team alone, and that is enough for
        // adHoc() to be expected false.
        MachOFixture::Signing identity = bound;
        identity.teamId = "ACME123456";
        MachOFixture::Signing sha1 = bound;
        sha1.hashType = 1;
        // The signature itself stays whole, so the file still reads as signed. Only the page's
        // hash no longer matches, and pages count from zero: the second is "page 1".
        QByteArray changed = MachOFixture::executable(code, bound);
        changed[5000] = 'X'; // in the second page
        // The cut takes bytes from the end of the file, and the expected kind is "unreadable", so
        // a broken signature is not mistaken for a missing one.
        QByteArray cut = MachOFixture::executable(code, bound);
        cut.chop(40);
        MachOFixture::Signing none;
        none.signs = false;
        QTest::newRow("ad hoc") << MachOFixture::executable(code, bound) << "signed" << 1 << true
                                << QString() << QStringList();
        QTest::newRow("an identity's, its team")
            << MachOFixture::executable(code, identity) << "signed" << 1 << false << "ACME123456"
            << QStringList();
        QTest::newRow("SHA-1") << MachOFixture::executable(code, sha1) << "signed" << 1 << true
                               << QString() << QStringList();
        QTest::newRow("a page changed after signing")
            << changed << "signed" << 1 << true << QString() << QStringList {"page 1"};
        // Both executables are signed alike, so read() can hold both directories to one set of
        // expected values although their code differs.
        QTest::newRow("universal") << MachOFixture::universal(
            {MachOFixture::executable(code, bound), MachOFixture::executable("arm", bound)})
                                   << "signed" << 2 << true << QString() << QStringList();
        QTest::newRow("unsigned") << MachOFixture::executable(code, none) << "unsigned" << 0 << true
                                  << QString() << QStringList();
        QTest::newRow("cut") << cut << "unreadable" << 0 << true << QString() << QStringList();
        // A file that is no Mach-O at all is kept apart from a Mach-O without a signature, which
        // is "unsigned".
        QTest::newRow("a script") << QByteArray("#!/bin/sh\nexit 0\n") << "not" << 0 << true
                                  << QString() << QStringList();
        QTest::newRow("empty") << QByteArray() << "not" << 0 << true << QString() << QStringList();
    }

    void read()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, kind);
        QFETCH(int, directories);
        QFETCH(bool, adHoc);
        QFETCH(QString, team);
        QFETCH(QStringList, badPages);
        const EVyrCodeSignature signature = EVyrCodeSignature::read(writeFile("Reader", file));
        // The kind's number is the index into this list, so its order must follow the enum's.
        static const QStringList kinds {"not", "unsigned", "signed", "unreadable"};
        QCOMPARE(kinds.value(signature.kind()), kind);
        // The count is checked before the loop; with no directories the loop would pass without
        // comparing anything.
        QCOMPARE(signature.directories().size(), directories);
        for (const EVyrCodeSignature::Directory &directory : signature.directories()) {
            QCOMPARE(directory.adHoc(), adHoc);
            QCOMPARE(directory.teamId, team);
            QCOMPARE(directory.badPages, badPages);
            // The expected hash uses the directory's own hash type, so the SHA-1 row needs no case
            // of its own.
            QCOMPARE(directory.slot(EVyrCodeSignature::InfoSlot),
                     MachOFixture::hash(directory.hashType, "<plist/>"));
            QCOMPARE(directory.slot(EVyrCodeSignature::ResourceDirSlot),
                     MachOFixture::hash(directory.hashType, "<seal/>"));
        }
    }

    // Every cut of a signed file, and every byte of its signature changed, reads as some kind
    // without a crash or an out-of-bounds read (the sanitizers' build says so).
    void damaged()
    {
        MachOFixture::Signing bound;
        bound.codeResources = "<seal/>";
        const QByteArray file = MachOFixture::executable("code", bound);
        const QString path = dir->filePath("Reader");
        // The loop stops one byte short of the whole file, the only length that may read as
        // signed.
        for (int size = 0; size < file.size(); ++size) {
            QVERIFY(!writeFile("Reader", file.left(size)).isEmpty());
            QVERIFY(EVyrCodeSignature::read(path).kind() != EVyrCodeSignature::Signed);
        }
        // The first 48 bytes stay as they are. From there one byte at a time has all its bits
        // inverted in a fresh copy, so the changes never add up.
        for (int at = 48; at < file.size(); ++at) {
            QByteArray changed = file;
            changed[at] = char(~changed.at(at));
            QVERIFY(!writeFile("Reader", changed).isEmpty());
            // The result is dropped on purpose: a changed byte may lead to a different kind from
            // place to place, and only getting through the read counts.
            EVyrCodeSignature::read(path);
        }
    }
};

QTEST_GUILESS_MAIN(TestCodeSignature)
#include "tst_evyrcodesignature.moc"
