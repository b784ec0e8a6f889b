// The path rule both tools share, from what a user gives on the command line to the resources
// folder the module reads, and the language folders found there.
#include "evyrbundle.h"
#include "evyrlanguages.h"

#include "moduletest.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Each row of locate_data() names folders to make below a temporary folder, and locate() resolves
// one path there under both acceptance modes. languageFolders() needs no rows: it fills one
// resources folder with good, odd and misleading entries and asks for the language codes.
class TestBundle : public ModuleTest
{
    Q_OBJECT

private Q_SLOTS:
    void locate_data()
    {
        QTest::addColumn<QString>("make"); // folders to make, ';' between
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("anyFolder"); // the resources found, or "!" and the error
        QTest::addColumn<QString>("bundleOnly");
        // The "!" only marks an expected failure. The rest, colon included, is what follows the
        // path in the error.
        const QString notBundle = "!: not an .app bundle with a Contents/Resources folder";
        QTest::newRow("an .app bundle") << "X.app/Contents/Resources"
                                        << "X.app"
                                        << "X.app/Contents/Resources"
                                        << "X.app/Contents/Resources";
        QTest::newRow("its Contents folder") << "X.app/Contents/Resources"
                                             << "X.app/Contents"
                                             << "X.app/Contents/Resources"
                                             << "X.app/Contents/Resources";
        // The path cleans to X.app, so the answer must equal the first row's, with no "." or ".."
        // left in it.
        QTest::newRow("a path with . and ..") << "X.app/Contents/Resources"
                                              << "X.app/Contents/../."
                                              << "X.app/Contents/Resources"
                                              << "X.app/Contents/Resources";
        // The two modes part here: AnyFolder takes a folder that is already the resources,
        // BundleOnly insists on the bundle around it.
        QTest::newRow("a Resources folder itself") << "X.app/Contents/Resources"
                                                   << "X.app/Contents/Resources"
                                                   << "X.app/Contents/Resources" << notBundle;
        // Contents/MacOS makes the bundle exist while Resources stays absent, so AnyFolder can
        // name the exact lack and BundleOnly gives its one general error.
        QTest::newRow("an .app without Resources")
            << "X.app/Contents/MacOS"
            << "X.app"
            << "!: the bundle has no Resources folder" << notBundle;
        QTest::newRow("nothing there") << ""
                                       << "None.app"
                                       << "!: no such file or directory" << notBundle;
    }

    void locate()
    {
        QFETCH(QString, make);
        QFETCH(QString, given);
        QFETCH(QString, anyFolder);
        QFETCH(QString, bundleOnly);
        for (const QString &folder : make.split(';', Qt::SkipEmptyParts))
            QVERIFY(QDir().mkpath(dir->filePath(folder)));
        const QString path = dir->filePath(given);
        const QPair<EVyrBundle::Accept, QString> cases[] = {{EVyrBundle::AnyFolder, anyFolder},
                                                            {EVyrBundle::BundleOnly, bundleOnly}};
        for (const auto &[accept, expected] : cases) {
            QString resources;
            QString error;
            const bool found = EVyrBundle::locate(path, accept, &resources, &error);
            if (expected.startsWith('!')) {
                QVERIFY(!found);
                // The error begins with the path just as it was given: for "None.app" it is that
                // full path and then ": no such file or directory".
                QCOMPARE(error, path + expected.mid(1));
            } else {
                QVERIFY2(found, qPrintable(error));
                QCOMPARE(resources, QDir(dir->path()).absoluteFilePath(expected));
            }
        }
    }

    void languageFolders()
    {
        for (const char *folder :
             {"en.lproj", "zh-Hans.lproj", "EN-GB.lproj", "ZH-hant.lproj", "Base.lproj"})
            QVERIFY(QDir().mkpath(resources + '/' + folder));
        // A link to a folder counts as a language folder, so "fr" is expected in the list below.
        QVERIFY(QFile::link(resources + "/en.lproj", resources + "/fr.lproj"));
        QFile file(resources + "/de.lproj");
        QVERIFY(file.open(QIODevice::WriteOnly)); // a file, not a folder
        file.close();
        // zh-Hans.lproj is listed as "cn". EN-GB, ZH-hant, Base and the plain file de.lproj add no
        // code.
        QCOMPARE(EVyrBundle::codesWithFolder(resources), (QStringList {"cn", "en", "fr"}));
        // A name that is wrong only in its case gives the right spelling. The result is empty for
        // a name already right, such as "en", and for "EN-GB".
        QCOMPARE(EVyrLanguages::caseVariantOf("ZH-hant"), QString("zh-Hant"));
        QCOMPARE(EVyrLanguages::caseVariantOf("EN"), QString("en"));
        QCOMPARE(EVyrLanguages::caseVariantOf("en"), QString());
        QCOMPARE(EVyrLanguages::caseVariantOf("EN-GB"), QString());
        QVERIFY(EVyrBundle::sameFolder(resources + "/fr.lproj", resources + "/en.lproj"));
        QVERIFY(!EVyrBundle::sameFolder(resources + "/zh-Hans.lproj", resources + "/en.lproj"));
        // A folder that does not exist is not the same as itself, so comparing equal path strings
        // would not be enough.
        QVERIFY(!EVyrBundle::sameFolder(resources + "/none.lproj", resources + "/none.lproj"));
    }
};

QTEST_GUILESS_MAIN(TestBundle)
#include "tst_evyrbundle.moc"
