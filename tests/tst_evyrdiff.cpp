// The unified diff evyr-stamp --dry-run prints: hunks as diff -u writes them, which patch
// applies back.
#include "evyrdiff.h"

#include "moduletest.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace {

// The lines a's hunks turn a into, applied as patch applies them; "<bad hunk>" when a hunk's
// context or counts do not match a.
QStringList applied(const QStringList &a, const QString &hunks)
{
    QStringList lines = hunks.split('\n');
    lines.removeLast();
    QStringList result;
    int next = 0; // the next line of a not yet taken
    const QRegularExpression header("^@@ -(\\d+),(\\d+) \\+(\\d+),(\\d+) @@$");
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = header.match(lines.at(i));
        if (!match.hasMatch())
            return {"<bad hunk>"};
        const int aStart = match.captured(1).toInt() - (match.captured(2).toInt() ? 1 : 0);
        int aCount = match.captured(2).toInt();
        int bCount = match.captured(4).toInt();
        if (aStart < next
            || match.captured(3).toInt() - (bCount ? 1 : 0) != result.size() + aStart - next)
            return {"<bad hunk>"};
        while (next < aStart)
            result << a.at(next++);
        for (++i; i < lines.size() && !lines.at(i).startsWith("@@"); ++i) {
            const QString line = lines.at(i);
            if (line.startsWith('\\'))
                continue;
            if (line.at(0) != '+' && (next >= a.size() || a.at(next) != line.mid(1)))
                return {"<bad hunk>"};
            if (line.at(0) != '+')
                ++next, --aCount;
            if (line.at(0) != '-')
                result << line.mid(1), --bCount;
        }
        --i;
        if (aCount || bCount)
            return {"<bad hunk>"};
    }
    while (next < a.size())
        result << a.at(next++);
    return result;
}

// The fewest lines removed and added that turn a into b.
int distance(const QStringList &a, const QStringList &b)
{
    QVector<int> row(b.size() + 1, 0); // longest common subsequence, by rows
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = 0;
        for (int j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j] = a.at(i - 1) == b.at(j - 1) ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = above;
        }
    }
    return int(a.size() + b.size()) - 2 * row[b.size()];
}

} // namespace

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

    // Random texts of few distinct lines, far apart and close: the hunks apply back to the
    // second text, and change no more lines than the fewest that must change.
    void shortestAndApplies_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("alphabet"); // distinct lines: few make long common runs
        QTest::newRow("small, few kinds") << 12 << 3;
        QTest::newRow("medium, few kinds") << 60 << 4;
        QTest::newRow("medium, many kinds") << 80 << 40;
        QTest::newRow("long, near equal") << 400 << 1000;
    }

    void shortestAndApplies()
    {
        QFETCH(int, lines);
        QFETCH(int, alphabet);
        QRandomGenerator random(quint32(lines * 7919 + alphabet));
        for (int round = 0; round < 50; ++round) {
            QStringList a;
            for (int i = 0; i < lines; ++i)
                a << QString::number(random.bounded(alphabet));
            QStringList b = a;
            const int edits = 1 + random.bounded(std::max(1, lines / 4));
            for (int e = 0; e < edits; ++e) {
                const int at = random.bounded(int(b.size()) + 1);
                if (random.bounded(2) && at < b.size())
                    b.removeAt(at);
                else
                    b.insert(at, QString::number(random.bounded(alphabet)));
            }
            const QString hunks = EVyrDiff::unified(a, b);
            QCOMPARE(applied(a, hunks), b);
            const int changed =
                int(hunks.count(QRegularExpression("^[-+]", QRegularExpression::MultilineOption)));
            QCOMPARE(changed, distance(a, b));
        }
    }
};

QTEST_GUILESS_MAIN(TestDiff)
#include "tst_evyrdiff.moc"
