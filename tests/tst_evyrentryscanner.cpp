/*
 * Checks the entry scanner against hand-written expectations and against a regular expression that
 * serves as oracle. Generated lines, exhaustive and random, go through both scannerEntries and
 * regexEntries, which must agree; lines of about 100000 characters go through the scanner alone,
 * as the expression gives up on them. Further rows pin the verdict scanLine gives for a line and
 * the numbers nextLine counts. When the two readings of a joined text differ, the lines are tried
 * one by one to name the first culprit.
 */
#include "evyrentryscanner.h"

#include "moduletest.h"
#include "regexoracle.h"

#include <QRandomGenerator>
#include <QTest>
#include <utility>

// Lets Verdict be a column type: QTest keeps cells by meta type, so addColumn and QFETCH need this
// for an enum that is not registered otherwise.
Q_DECLARE_METATYPE(EVyrEntryScanner::Verdict)

namespace {

// Every string of up to maxLength characters over the alphabet, one per line.
QStringList allLines(const QString &alphabet, int maxLength)
{
    // The empty string is the one line of length 0. Each round appends every character to every
    // line of the previous length, so nothing is made twice. Five characters up to length 7 give 1
    // + 5 + 25 + ... + 78125 = 97656 lines; growth is exponential, so raise maxLength with care.
    QStringList lines {QString()};
    QStringList previous {QString()};
    for (int length = 1; length <= maxLength; ++length) {
        QStringList next;
        for (const QString &stem : std::as_const(previous)) {
            for (QChar c : alphabet)
                next.append(stem + c);
        }
        lines += next;
        previous = next;
    }
    return lines;
}

// Lines built from pieces that entries are made of, so that near-entries are frequent.
QStringList randomLines(quint32 seed, int count, int maxPieces, const QStringList &pieces)
{
    // The seed is fixed, so a run that fails can be repeated with the same lines.
    QRandomGenerator random(seed);
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        QString line;
        // bounded() excludes its upper end: the + 1 lets a line have maxPieces pieces, and 0 gives
        // an empty line.
        const int n = random.bounded(maxPieces + 1);
        for (int p = 0; p < n; ++p)
            line += pieces.at(random.bounded(pieces.size()));
        lines.append(line);
    }
    return lines;
}

// Compares line by line, so it returns an empty string both when no single line differs and when
// the empty line is the one that does.
QString firstDifference(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (scannerEntries(line) != regexEntries(line))
            return line;
    }
    return QString();
}

} // namespace

class TestEntryScanner : public ModuleTest
{
    Q_OBJECT

private Q_SLOTS:
    void sampleLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("isEntry");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");

        auto entry = [](const char *name, const char *line, const char *key, const char *value) {
            QTest::newRow(name) << QString::fromUtf8(line) << true << QString::fromUtf8(key)
                                << QString::fromUtf8(value);
        };
        auto none = [](const char *name, const char *line) {
            QTest::newRow(name) << QString::fromUtf8(line) << false << QString() << QString();
        };
        entry("plain", "\"pid\" = \"123\";", "pid", "123");
        entry("no spaces", "\"MainPid\"=\"100\";", "MainPid", "100");
        entry("text around", "   \"HomeString\" = \"Home page\";   // note", "HomeString",
              "Home page");
        entry("inside a comment", "/* \"BuyURL\" = \"x\"; */", "BuyURL", "x");
        entry("= in the value", "\"A\" = \"x=y\";", "A", "x=y");
        entry("empty value", "\"A\" = \"\";", "A", "");
        entry("empty key", "\"\" = \"v\";", "", "v");
        entry("many spaces", "\"A\"     =      \"v\";", "A", "v");
        entry("blanks kept in key and value", "\" A \" = \" v \";", " A ", " v ");
        entry("unicode", "\"HomeString\" = \"主页 ü\";", "HomeString", "主页 ü");
        entry("quotes after the entry", "\"A\" = \"v\"; // say \"hi\"", "A", "v");
        // The file text is "A" = "c:\"; and the quote after the backslash still closes the value,
        // which therefore ends in the backslash.
        entry("backslash is no escape", "\"A\" = \"c:\\\";", "A", "c:\\");
        none("tab around =", "\"pid\"\t=\t\"123\";");
        none("blank before ;", "\"pid\" = \"123\" ;");
        none("unquoted key", "pid = \"123\";");
        none("two entries", "\"A\" = \"1\"; \"B\" = \"2\";");
        // A first entry is complete here, but the line holds a second quote and semicolon after
        // it, and neither reading may settle for the first.
        none("stray quote and ;", "\"A\" = \"1\"; x\";");
        none("escaped quotes", "\"A\" = \"say \\\"hi\\\"\";");
        none("two =", "\"A\" = \"B\" = \"C\";");
        none("no ;", "\"A\" = \"B\"");
        none("half an entry", "\"A\" = \"first");
        none("empty", "");
        none("quote and ; only", "\"\";");
    }

    void sampleLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, isEntry);
        QFETCH(QString, key);
        QFETCH(QString, value);

        const EntryList expected = isEntry ? EntryList {qMakePair(key, value)} : EntryList();
        // The oracle is held to the same table as the scanner, so the generated comparisons below
        // rest on an expression that has been checked itself.
        QCOMPARE(scannerEntries(line), expected);
        QCOMPARE(regexEntries(line), expected);

        const EVyrEntryScanner::Line scanned = EVyrEntryScanner::scanLine(line);
        QCOMPARE(scanned.verdict == EVyrEntryScanner::Entry, isEntry);
        if (isEntry) {
            QCOMPARE(scanned.key.toString(), key);
            QCOMPARE(scanned.value.toString(), value);
        }
    }

    // The scanner and the literal expression find the same entries on generated text that
    // stays within the engine's reach.
    void sameAsExpression_data()
    {
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("every line up to 7 of \" =;k") << allLines(QStringLiteral("\" =;k"), 7);
        QTest::newRow("every line up to 6 of \" =;k plus tab")
            << allLines(QStringLiteral("\" =;k\t"), 6);
        // None of the pieces holds a line feed, so a line stays one line after joining. CR, NUL,
        // U+2028 and a character of two UTF-16 units are in because a reader may take them for
        // line ends or split them.
        const QStringList pieces {
            QStringLiteral("\""),    QStringLiteral(" "),   QStringLiteral("="),
            QStringLiteral(";"),     QStringLiteral("\";"), QStringLiteral("\" = \""),
            QStringLiteral("\"k\""), QStringLiteral("v"),   QStringLiteral("\t"),
            QStringLiteral("\r"),    QStringLiteral("\\"),  QString(QChar(0)),
            QStringLiteral("é"),     QStringLiteral("😀"),   QString(QChar(0x2028))};
        QTest::newRow("random short lines") << randomLines(1, 30000, 8, pieces);
        QTest::newRow("random long lines") << randomLines(2, 3000, 60, pieces);
        // Whole entries mixed with loose quotes, blanks and semicolons: most lines come close to
        // being an entry, which the pieces above seldom give.
        QTest::newRow("random entry-shaped lines") << randomLines(
            3, 20000, 12,
            {QStringLiteral("\"k\" = \"v\";"), QStringLiteral("\""), QStringLiteral(" "),
             QStringLiteral("="), QStringLiteral("\";"), QStringLiteral(";"), QStringLiteral("x")});
    }

    void sameAsExpression()
    {
        QFETCH(QStringList, lines);
        // All lines are read as one text, so an entry wrongly matched across a line end shows up
        // too.
        const QString text = lines.join(QLatin1Char('\n'));
        const EntryList scanned = scannerEntries(text);
        const EntryList expected = regexEntries(text);
        // Names one offending line in place of a dump of two long lists; by the QCOMPARE below the
        // lists are known to be equal.
        if (scanned != expected)
            QFAIL(qPrintable(QLatin1String("first line that differs: ") + firstDifference(lines)));
        QCOMPARE(scanned, expected);
    }

    // Lines the engine gives up on hide none of the entries after them.
    void longIllFormedLines_data()
    {
        QTest::addColumn<QString>("line");

        // The repeated piece has five characters, so 20000 of them make a line of 100000.
        QTest::newRow("\"\"; then \" = \" x 20000")
            << QStringLiteral("\"\";") + QStringLiteral("\" = \"").repeated(20000);
        QTest::newRow("\" = \" x 20000 then \";")
            << QStringLiteral("\" = \"").repeated(20000) + QStringLiteral("\";");
        QTest::newRow("quotes x 100000") << QStringLiteral("\"").repeated(100000);
        QTest::newRow("\"; x 50000") << QStringLiteral("\";").repeated(50000);
        QTest::newRow("= x 100000 between quotes") << QStringLiteral("\"k\" ")
                + QStringLiteral("=").repeated(100000) + QStringLiteral(" \"v\";");
    }

    void longIllFormedLines()
    {
        QFETCH(QString, line);
        // The long line sits between A and B: losing B or C would mean that it stopped the
        // reading, and an extra entry that it was taken for one.
        const QString text = QStringLiteral("\"A\" = \"1\";\n") + line
            + QStringLiteral("\n\"B\" = \"2\";\n\"C\" = \"3\";");
        const EntryList expected {qMakePair(QStringLiteral("A"), QStringLiteral("1")),
                                  qMakePair(QStringLiteral("B"), QStringLiteral("2")),
                                  qMakePair(QStringLiteral("C"), QStringLiteral("3"))};
        QCOMPARE(scannerEntries(text), expected);
    }

    void verdicts_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<EVyrEntryScanner::Verdict>("verdict");

        using V = EVyrEntryScanner;
        // The rows that are no entry separate lines nobody meant as one (NotEntryLike needs no
        // mending) from near misses, where the verdict says what is wrong.
        QTest::newRow("entry") << QStringLiteral("\"A\" = \"1\";") << V::Entry;
        QTest::newRow("comment") << QStringLiteral("/* a note */") << V::NotEntryLike;
        QTest::newRow("quote without =") << QStringLiteral("\"A\" \"1\";") << V::NotEntryLike;
        QTest::newRow("= without quote") << QStringLiteral("A = 1;") << V::NotEntryLike;
        QTest::newRow("tab before =") << QStringLiteral("\"A\"\t= \"1\";") << V::BlankAroundEquals;
        // U+00A0 looks like a space but is not the plain space an entry allows around the equals
        // sign.
        QTest::newRow("no-break space after =")
            << QStringLiteral("\"A\" =\u00a0\"1\";") << V::BlankAroundEquals;
        QTest::newRow("==") << QStringLiteral("\"A\" == \"1\";") << V::BadSeparator;
        QTest::newRow("blank before ;") << QStringLiteral("\"A\" = \"1\" ;") << V::NoSemicolon;
        QTest::newRow("no ;") << QStringLiteral("\"A\" = \"1\"") << V::NoSemicolon;
        QTest::newRow("two entries")
            << QStringLiteral("\"A\" = \"1\"; \"B\" = \"2\";") << V::SeveralEntries;
        QTest::newRow("escaped quote")
            << QStringLiteral("\"A\" = \"say \\\"hi\\\"\";") << V::QuoteInside;
        QTest::newRow("two =") << QStringLiteral("\"A\" = \"B\" = \"C\";") << V::QuoteInside;
        QTest::newRow("unquoted key") << QStringLiteral("pid = \"123\";") << V::UnquotedKey;
        QTest::newRow("unquoted, indented") << QStringLiteral("  pid = \"1\";") << V::UnquotedKey;
        QTest::newRow("missing quote") << QStringLiteral("\"A = \"1\";") << V::MissingQuote;
        QTest::newRow("value goes on") << QStringLiteral("\"A\" = \"first") << V::BrokenLine;
        QTest::newRow("ends at =") << QStringLiteral("\"A\" =") << V::BrokenLine;
    }

    void verdicts()
    {
        QFETCH(QString, line);
        QFETCH(EVyrEntryScanner::Verdict, verdict);
        QCOMPARE(EVyrEntryScanner::scanLine(line).verdict, verdict);
        // Each verdict in the table must also have a text to show for it.
        QVERIFY(qstrlen(EVyrEntryScanner::describe(verdict)) > 0);
    }

    void lineNumbers()
    {
        const QString text =
            QStringLiteral("// header\n\"A\" = \"1\";\n\n\"B\"\t= \"2\";\n\"C\" = \"3\";");
        // Five lines, of which the third is empty: it is counted and returned like the others, so
        // numbers run from 1 without gaps and the texts equal a plain split at line feeds.
        EVyrEntryScanner scanner(text);
        EVyrEntryScanner::Line line;
        QVector<int> numbers;
        QVector<EVyrEntryScanner::Verdict> verdicts;
        QStringList texts;
        while (scanner.nextLine(&line)) {
            numbers.append(line.number);
            verdicts.append(line.verdict);
            texts.append(line.text.toString());
        }
        QCOMPARE(numbers, (QVector<int> {1, 2, 3, 4, 5}));
        QCOMPARE(verdicts,
                 (QVector<EVyrEntryScanner::Verdict> {
                     EVyrEntryScanner::NotEntryLike, EVyrEntryScanner::Entry,
                     EVyrEntryScanner::NotEntryLike, EVyrEntryScanner::BlankAroundEquals,
                     EVyrEntryScanner::Entry}));
        QCOMPARE(texts, text.split(QLatin1Char('\n')));
    }
};

QTEST_GUILESS_MAIN(TestEntryScanner)
#include "tst_evyrentryscanner.moc"
