// The unified diff evyr-stamp --dry-run prints: hunks as diff -u writes them, which patch
// applies back.
#include "evyrdiff.h"

#include "moduletest.h"

#include <QTest>

class TestDiff : public ModuleTest
{
    Q_OBJECT

private Q_SLOTS:
    void unified_data()
    {
        // Each side is a list of lines plus a flag telling whether its last line has a line end,
        // so the lines themselves hold none.
        QTest::addColumn<QStringList>("a");
        QTest::addColumn<bool>("aEnds");
        QTest::addColumn<QStringList>("b");
        QTest::addColumn<bool>("bEnds");
        QTest::addColumn<QString>("hunks");
        const QStringList ten {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
        QStringList five = ten;
        five[4] = "five";
        QStringList two = ten;
        two[1] = "two";
        two[8] = "nine";
        QTest::newRow("equal") << ten << true << ten << true << QString();
        QTest::newRow("one line, three of context")
            << ten << true << five << true
            << "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n";
        QTest::newRow("changes far apart, two hunks")
            << ten << true << two << true
            << "@@ -1,5 +1,5 @@\n 1\n-2\n+two\n 3\n 4\n 5\n"
               "@@ -6,5 +6,5 @@\n 6\n 7\n 8\n-9\n+nine\n 10\n";
        // An empty old side has the range 0,0, and a count of one is written out.
        QTest::newRow("a new file")
            << QStringList() << true << QStringList {"new"} << true << "@@ -0,0 +1,1 @@\n+new\n";
        QTest::newRow("removed and appended, no final newline after")
            << QStringList {"a", "b", "c"} << true << QStringList {"a", "c", "d"} << false
            << "@@ -1,3 +1,3 @@\n a\n-b\n c\n+d\n\\ No newline at end of file\n";
        // The last line gets its line end when a line is appended after it: it is shown as
        // changed, so that patch puts the line end in.
        QTest::newRow("appended after a last line without a newline")
            << QStringList {"x"} << false << QStringList {"x", "y"} << false
            << "@@ -1,1 +1,2 @@\n-x\n\\ No newline at end of file\n+x\n+y\n"
               "\\ No newline at end of file\n";
        // The text is x on both sides; the line counts as changed because its line end differs.
        QTest::newRow("the final newline taken out")
            << QStringList {"x"} << true << QStringList {"x"} << false
            << "@@ -1,1 +1,1 @@\n-x\n+x\n\\ No newline at end of file\n";
        QTest::newRow("without a final newline, unchanged")
            << QStringList {"x", "y"} << false << QStringList {"x", "y"} << false << QString();
    }

    void unified()
    {
        QFETCH(QStringList, a);
        QFETCH(bool, aEnds);
        QFETCH(QStringList, b);
        QFETCH(bool, bEnds);
        QFETCH(QString, hunks);
        // Both lists come before both flags here, unlike the columns. Swapped flags would still
        // compile.
        QCOMPARE(EVyrDiff::unified(a, b, aEnds, bEnds), hunks);
    }
};

QTEST_GUILESS_MAIN(TestDiff)
#include "tst_evyrdiff.moc"
