// Apple's reading of strings text, as the inspection tool sets it beside the module's.
#include "cfoldstyle.h"
#include "evyrappletext.h"
#include "evyrstringsreader.h"

#include <QTest>
#include <QThread>

// Qt Test runs each function named something_data first to fill a table, then calls the function
// of the bare name once per row. Most tests here flatten what the reader returns into strings or
// counts and compare them with the row, so a behaviour is added as a row, not as code.
class TestStringsReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each expected string packs one entry: key, value, first line and last line, counted from 1.
    // A value that is not a string shows as a placeholder such as <an array>, so these rows check
    // that it was accepted and which lines it covers, not what it holds.
    void entries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries"); // key=value|line-lastLine, in order

        QTest::newRow("quoted") << "\"a\" = \"b\";" << QStringList {"a=b|1-1"};
        QTest::newRow("unquoted key and value")
            << "NSCameraUsageDescription = Scan.me;"
            << QStringList {"NSCameraUsageDescription=Scan.me|1-1"};
        QTest::newRow("shorthand") << "\"Title\";" << QStringList {"Title=Title|1-1"};
        QTest::newRow("C escapes")
            << "\"k\" = \"a\\nb\\tc\\\"d\\\\e\\'f\";" << QStringList {"k=a\nb\tc\"d\\e'f|1-1"};
        // Four hex digits after \U name one UTF-16 unit, and \101 is octal for 65, an "A". The
        // expected literal is cut in two before that "A" because a C++ \x escape takes every hex
        // digit after it, and would read \xa9A as one number.
        QTest::newRow("\\U and octal") << "\"k\" = \"\\U00e9\\101\\U4e3b\";"
                                       << QStringList {QString::fromUtf8("k=\xc3\xa9"
                                                                         "A\xe4\xb8\xbb|1-1")};
        QTest::newRow("comments of both kinds")
            << "/* \"x\" = \"1\"; */\n// \"y\" = \"2\";\n\"z\" = \"3\"; // done"
            << QStringList {"z=3|3-3"};
        QTest::newRow("entry over three lines") << "\n\"k\"\n=\n\"v\";" << QStringList {"k=v|2-4"};
        QTest::newRow("value over two lines") << "\"k\" = \"a\nb\";" << QStringList {"k=a\nb|1-2"};
        QTest::newRow("two on one line")
            << "\"a\" = \"1\"; \"b\" = \"2\";" << QStringList {"a=1|1-1", "b=2|1-1"};
        QTest::newRow("tabs and CR LF") << "\"a\"\t=\t\"1\"\t;\r\n\"b\"=\"2\";\r\n"
                                        << QStringList {"a=1|1-1", "b=2|2-2"};
        QTest::newRow("empty") << "" << QStringList();
        // As Apple's parser reads them.
        QTest::newRow("single quotes") << "\"HasAgent\" = '1';\n'k' = 'say \"hi\"';"
                                       << QStringList {"HasAgent=1|1-1", "k=say \"hi\"|2-2"};
        QTest::newRow("// comment ended by CR")
            << "// note\r\"a\" = \"1\";" << QStringList {"a=1|1-1"};
        QTest::newRow("// comment ended by U+2028")
            << QString::fromUtf8("// note\xe2\x80\xa8\"a\" = \"1\";") << QStringList {"a=1|1-1"};
        QTest::newRow("// comment ended by U+2029")
            << QString::fromUtf8("// note\xe2\x80\xa9\"a\" = \"1\";") << QStringList {"a=1|1-1"};
        // With no hex digit after it, \U yields U+0000 and reading goes on at the "z", which stays
        // in the value. The expected string is joined from parts so that the zero character is
        // kept in it.
        QTest::newRow("\\U without hex digits")
            << "\"k\" = \"a\\Uzb\";" << QStringList {QStringLiteral("k=a") + QChar(0) + "zb|1-1"};
        // Line ends inside quotes are not normalised: both characters stay in the value. The LF
        // still counts, which puts the last line at 2.
        QTest::newRow("CR kept in a value") << "\"a\" = \"\r\n\";" << QStringList {"a=\r\n|1-2"};
        // As CoreFoundation's parser reads them.
        QTest::newRow("octal escapes: NextStep Latin, U+0000 for an undefined byte")
            << "\"a\" = \"\\251\\376\";"
            << QStringList {QStringLiteral("a=") + QChar(0x2019) + QChar(0) + "|1-1"};
        // \12 is octal for 10, a line feed. The "x" is no octal digit, so it ends the escape and
        // is kept as text.
        QTest::newRow("an octal escape of two digits, up to the first other character")
            << "\"a\" = \"\\12x\";" << QStringList {"a=\nx|1-1"};
        QTest::newRow("an octal escape of one digit")
            << "\"a\" = \"\\6\";" << QStringList {QStringLiteral("a=") + QChar(6) + "|1-1"};
        QTest::newRow("an octal escape of two digits at the quote")
            << "\"a\" = \"\\37\";" << QStringList {QStringLiteral("a=") + QChar(31) + "|1-1"};
        QTest::newRow("an octal escape of two digits before a letter")
            << "\"a\" = \"A\\61pp\";" << QStringList {"a=A1pp|1-1"};
        // An escape takes three digits at most: \061 is 49, the character "1", and the "5" after
        // it is ordinary text, giving "15".
        QTest::newRow("an octal escape of three digits, then a digit")
            << "\"a\" = \"\\0615\";" << QStringList {"a=15|1-1"};
        // Octal 541 is 353, and 353 - 256 = 97, an "a". Octal 777 is 511, whose low eight bits are
        // 255, a byte the NextStep table leaves undefined, hence U+0000.
        QTest::newRow("an octal escape beyond a byte: its low eight bits")
            << "\"a\" = \"\\541\\777\";" << QStringList {QStringLiteral("a=a") + QChar(0) + "|1-1"};
        // The quote has no partner before the end of the text, but the entry is still accepted as
        // a dictionary closed by the brace. Treating every unclosed quote as an error would break
        // this row and the array rows below.
        QTest::newRow("a quoted key never closed in braces")
            << "k = {\"};" << QStringList {"k=<a dictionary>|1-1"};
        QTest::newRow("a quoted element never closed in an array")
            << "k = (\");" << QStringList {"k=<an array>|1-1"};
        QTest::newRow("a quoted element never closed, then a blank before the )")
            << "\"k\" = (\" );" << QStringList {"k=<an array>|1-1"};
        QTest::newRow("a quoted element never closed, then a comment and a line before the )")
            << "\"k\" = (' /* c */\n);\n\"b\" = \"2\";"
            << QStringList {"k=<an array>|1-2", "b=2|3-3"};
        // Only the low byte of each character is looked at: 0x0141 gives 0x41, "A", and 0x0142
        // gives 0x42, "B". Together they make one whole pair of hex digits.
        QTest::newRow("data digits by their low byte") << QStringLiteral("a = <") + QChar(0x0141)
                + QChar(0x0142) + QStringLiteral(">;") << QStringList {"a=<data>|1-1"};
        // This is the deepest nesting accepted; the row with 513 levels in errors_data holds the
        // other side of the limit.
        QTest::newRow("512 levels") << "a = " + QString(512, '(') + QString(512, ')') + ";"
                                    << QStringList {"a=<an array>|1-1"};
    }

    // Comparing whole lists checks the number and order of the entries as well as their content.
    // The check of ok comes first so that a refused text fails with the reader's own message.
    void entries()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        const EVyrStringsReader::Result result = EVyrStringsReader::read(text);
        QVERIFY2(result.ok, qPrintable(result.error));
        QStringList seen;
        for (const EVyrStringsReader::Entry &entry : result.entries)
            seen << entry.key + '=' + entry.value + '|' + QString::number(entry.line) + '-'
                    + QString::number(entry.lastLine);
        QCOMPARE(seen, entries);
    }

    // Entries by the line they start on: nothing from inside comments, an entry of several
    // lines at its first, and the lines its value runs over.
    void lineIndex()
    {
        const EVyrStringsReader::Result result = EVyrStringsReader::read(
            QStringLiteral("\"a\" = \"1\"; \"b\" = \"2\";\n/* one\n\"c\" = \"3\"; */\n"
                           "// \"d\" = \"4\";\n\"e\" = \"five\nlines\";\n"));
        QVERIFY(result.ok);
        const EVyrStringsReader::LineIndex index(result);
        const QVector<int> counts {0, 2, 0, 0, 0, 1, 0};
        for (int line = 0; line < counts.size(); ++line)
            QCOMPARE(index.countOn(line), counts.at(line));
        QCOMPARE(index.firstOn(1), 0);
        QCOMPARE(index.startingOn(1).constLast().key, QStringLiteral("b"));
        QCOMPARE(index.startingOn(5).constFirst().key, QStringLiteral("e"));
        QCOMPARE(index.insideOn(6), 2);
        QCOMPARE(index.insideOn(5), -1);
        QCOMPARE(index.countOn(99), 0);
        QCOMPARE(EVyrStringsReader::LineIndex(EVyrStringsReader::read(u"\"a\" = \"1\"; \"b\""))
                     .countOn(1),
                 0);
    }

    // A syntax error rejects the whole file, at the line of the error.
    void errors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        // This is only a fragment: errors() looks for it anywhere in the message, so the rest of
        // the wording can change freely.
        QTest::addColumn<QString>("error");
        // On the line of the entry, not on the next one's, where Apple stands.
        QTest::newRow("no semicolon") << "\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";" << 2
                                      << "no \";\" after the value of \"b\"";
        QTest::newRow("double =") << "\"a\" == \"1\";" << 1 << "unexpected character '='";
        QTest::newRow("unclosed quote") << "\n\"a\" = \"1;\n" << 2 << "never closed";
        QTest::newRow("no value") << "\"a\" = ;" << 1 << "where a value should be";
        QTest::newRow("ends after a key") << "\"a\"" << 1 << "the file ends after the key";
        QTest::newRow("a key in a dictionary never closed") << "\"a\" = {\"x\" = \"1\";\n"
                                                            << 2 << "never closed";
        QTest::newRow("more after a braced dictionary")
            << "{\"a\" = \"1\";}\n\"b\" = \"2\";" << 2 << "more after the closing";
        QTest::newRow("an array, not entries") << "(\"a\", \"b\")" << 1 << "an array";
        QTest::newRow("data of an odd length") << "\"a\" = <0fa>;" << 1 << "odd number";
        // Found by fuzzing: nesting without end overflowed the stack.
        QTest::newRow("nested without end")
            << "U=" + QString(100000, '(') << 1 << "nested more than 512 levels";
        // As CoreFoundation's parser reads them.
        QTest::newRow("a first character that starts no entry")
            << "|\n\"a\" = \"1\";" << 1 << "starts no entry";
        QTest::newRow("a first quote never closed") << "\"a = 1;" << 1 << "first string";
        // There are two digits in all, but a blank may stand only between pairs. The "0" is
        // therefore left without a partner and counts as an odd number.
        QTest::newRow("data: a blank inside a pair") << "a = <0 a>;" << 1 << "odd number";
        QTest::newRow("data: a vertical tab") << "a = <0a\v0b>;" << 1 << "no hex digit";
        QTest::newRow("data: a form feed") << "a = <0a\f0b>;" << 1 << "no hex digit";
        QTest::newRow("513 levels") << "a = " + QString(513, '(') + QString(513, ')') + ";" << 1
                                    << "nested more than 512 levels";
        // The same 512 brackets are accepted when empty. With a quote inside them the message must
        // name the depth, not the unclosed quote, so the depth has to be checked before the string
        // is read.
        QTest::newRow("a quote never closed at 512 levels: the depth comes first")
            << "a = " + QString(512, '(') + "\"" + QString(512, ')') + ";" << 1
            << "nested more than 512 levels";
        QTest::newRow("a quoted element never closed, then lines before ))")
            << "a =(((\"\n\n\n));" << 4 << "never closed";
        // read() takes text that is already decoded and drops no mark itself; dropping the leading
        // one is the work of EVyrAppleText::decode.
        QTest::newRow("a byte-order mark first in the text")
            << QString(QChar(0xfeff)) + "\"a\" = \"b\";" << 1 << "starts no entry";
    }

    // Where no key can start, Apple stops and keeps the entries before; a comment never
    // closed runs to the end.
    void partialReads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        // 0 means that nothing stopped the reading before the end of the text, as with the comment
        // never closed.
        QTest::addColumn<int>("stopLine");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a stray semicolon")
            << "\"a\" = \"1\";;\"HasAgent\" = \"1\";" << QStringList {"a"} << 1 << "';'";
        QTest::newRow("a byte-order mark between entries")
            << QStringLiteral("\"a\" = \"1\";\n") + QChar(0xfeff) + "\"b\" = \"2\";"
            << QStringList {"a"} << 2 << QString(QChar(0xfeff));
        // The same unclosed quote is an error when it is the first string of the text, as in
        // errors_data. After a complete entry it only stops the reading.
        QTest::newRow("a quoted key never closed")
            << "\"a\" = \"1\";\n'b = 2;" << QStringList {"a"} << 2 << "never closed";
        QTest::newRow("a comment never closed")
            << "\"a\" = \"1\";\n/* \"b\" = \"2\";" << QStringList {"a"} << 0 << QString();
    }

    // A partial read still has ok set. A caller that must know whether the whole text was used has
    // to look at stopLine too.
    void partialReads()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, keys);
        QFETCH(int, stopLine);
        QFETCH(QString, reason);
        const EVyrStringsReader::Result result = EVyrStringsReader::read(text);
        QVERIFY2(result.ok, qPrintable(result.error));
        QStringList seen;
        for (const EVyrStringsReader::Entry &entry : result.entries)
            seen << entry.key;
        QCOMPARE(seen, keys);
        QCOMPARE(result.stopLine, stopLine);
        QVERIFY2(result.stopReason.contains(reason), qPrintable(result.stopReason));
    }

    // Values of every kind Apple takes, and a file that is one braced dictionary.
    void otherValues()
    {
        // Nested entries are not listed on their own: "x" and "y" belong to the value of "a", so
        // four entries come out. The text also covers a comma before a closing bracket, data
        // inside an array and an empty array.
        const EVyrStringsReader::Result result = EVyrStringsReader::read(QStringLiteral(
            "\"a\" = {\"x\" = \"1\"; y = (1, 2,);};\n\"b\" = (\"1\", <0a 0b>,);\n\"c\" = <0fa1>;\n"
            "\"d\" = ();"));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.entries.size(), 4);
        QCOMPARE(result.entries.at(0).kind, EVyrStringsReader::Dictionary);
        QCOMPARE(result.entries.at(0).value, QStringLiteral("<a dictionary>"));
        QCOMPARE(result.entries.at(1).kind, EVyrStringsReader::Array);
        QCOMPARE(result.entries.at(2).kind, EVyrStringsReader::Data);
        QCOMPARE(result.entries.at(3).lastLine, 4);
        const EVyrStringsReader::Result braced = EVyrStringsReader::read(
            QStringLiteral("/* x */ {\n\"a\" = \"1\";\n\"b\" = \"2\";\n}\n"));
        QVERIFY2(braced.ok, qPrintable(braced.error));
        QCOMPARE(braced.entries.size(), 2);
        QCOMPARE(braced.entries.at(1).line, 3);
    }

    // The text Apple parses from a file's bytes: the encoding CoreFoundation takes them for,
    // and what its conversion refuses.
    void appleText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("status"); // read, empty or cannot-decode
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("text"); // when read
        QTest::addColumn<int>("line"); // when it cannot decode
        QTest::newRow("UTF-8") << QByteArray("\"a\" = \"\xc3\xa9\";") << "read"
                               << "UTF-8" << QString::fromUtf8("\"a\" = \"\xc3\xa9\";") << 0;
        QTest::newRow("UTF-8, its mark dropped") << QByteArray("\xef\xbb\xbf\"a\";") << "read"
                                                 << "UTF-8"
                                                 << "\"a\";" << 0;
        // A lone 0xA9 is the tolerated case and becomes U+FFFD. A lone 0xE9, further down, makes
        // the whole text undecodable, so the two bytes must not be handled alike.
        QTest::newRow("a stray 0xA9 byte: U+FFFD")
            << QByteArray("\"a\" = \"\xa9 2024\";") << "read"
            << "UTF-8" << QStringLiteral("\"a\" = \"\uFFFD 2024\";") << 0;
        // Only one mark is dropped. The second stays in the text as U+FEFF, which read() then
        // refuses at the start.
        QTest::newRow("a UTF-8 mark right after the mark: U+FEFF")
            << QByteArray("\xef\xbb\xbf\xef\xbb\xbf\"a\" = \"b\";") << "read"
            << "UTF-8" << QString(QChar(0xfeff)) + "\"a\" = \"b\";" << 0;
        QTest::newRow("a UTF-8 mark right after a stray 0xA9 byte")
            << QByteArray("\"a\" = \"\xa9\xef\xbb\xbf\";") << "read"
            << "UTF-8" << QStringLiteral("\"a\" = \"\uFFFD\uFEFF\";") << 0;
        QTest::newRow("a UTF-8 mark after a stray 0xA9 byte first")
            << QByteArray("\xa9\xef\xbb\xbf") << "read"
            << "UTF-8" << QStringLiteral("\uFFFD\uFEFF") << 0;
        QTest::newRow("four-byte UTF-8 and a mark mid-file")
            << QByteArray("\"a\" = \"\xf0\x9f\x98\x80\xef\xbb\xbf\";") << "read"
            << "UTF-8" << QString::fromUtf8("\"a\" = \"\xf0\x9f\x98\x80\xef\xbb\xbf\";") << 0;
        QTest::newRow("a stray 0xE9 byte")
            << QByteArray("\"x\";\n\"a\" = \"\xe9\";") << "cannot-decode"
            << "UTF-8" << QString() << 2;
        QTest::newRow("not UTF-8 after a UTF-8 mark")
            << QByteArray("\xef\xbb\xbf\"a\" = \"b\xe9\";") << "cannot-decode"
            << "UTF-8" << QString() << 1;
        // Two bytes are not enough for the UTF-16 mark to be recognised. They are tried as UTF-8,
        // where 0xFF is never valid.
        QTest::newRow("a UTF-16 mark alone, too short to count")
            << QByteArray("\xff\xfe") << "cannot-decode"
            << "UTF-8" << QString() << 1;
        QTest::newRow("zero bytes") << QByteArray() << "empty" << QString() << QString() << 0;
        QTest::newRow("a UTF-8 mark alone") << QByteArray("\xef\xbb\xbf") << "empty"
                                            << "UTF-8" << QString() << 0;
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end: two for the mark and eight for four characters.
        QTest::newRow("UTF-16LE") << QByteArray("\xff\xfe\"\0a\0\"\0;\0", 10) << "read"
                                  << "UTF-16LE"
                                  << "\"a\";" << 0;
        // The zero second byte marks the text as UTF-16 although there is no mark. The first two
        // bytes are skipped, and the pairs 22 00 and 61 00, read big-endian, give U+2200 and
        // U+6100.
        QTest::newRow("UTF-16 without a mark: two bytes skipped, big-endian")
            << QByteArray("\n\0\"\0a\0", 6) << "read"
            << "UTF-16BE" << QString(QChar(0x2200)) + QChar(0x6100) << 0;
        // The zero first byte selects UTF-16 and the first pair is skipped; the mark behind it
        // then sets little-endian. The literal is split because "a" would otherwise be read as
        // part of \xfe.
        QTest::newRow("a zero in the first two bytes, then a little-endian mark")
            << QByteArray("\0\n\xff\xfe"
                          "a\0",
                          6)
            << "read"
            << "UTF-16LE"
            << "a" << 0;
        QTest::newRow("a zero third byte is UTF-8")
            << QByteArray("a0\0 ", 4) << "read"
            << "UTF-8" << QString("a0") + QChar(0) + ' ' << 0;
        QTest::newRow("UTF-32BE") << QByteArray("\0\0\xfe\xff\0\0\0a", 8) << "read"
                                  << "UTF-32BE"
                                  << "a" << 0;
        // After the four-byte mark, the bytes 00 FE FF 00 read little-endian give 0x00FFFE00, far
        // above the last code point, 0x10FFFF.
        QTest::newRow("UTF-32LE beyond U+10FFFF")
            << QByteArray("\xff\xfe\0\0\0\xfe\xff\0", 8) << "cannot-decode"
            << "UTF-32LE" << QString() << 1;
        // One byte is left after the mark, less than the four a character needs, so the result is
        // empty and not an error.
        QTest::newRow("a UTF-32 mark and too few bytes")
            << QByteArray("\xff\xfe\0\0a", 5) << "empty"
            << "UTF-32LE" << QString() << 0;
    }

    void appleText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, status);
        QFETCH(QString, encoding);
        QFETCH(QString, text);
        QFETCH(int, line);
        const EVyrAppleText::Decoded decoded = EVyrAppleText::decode(bytes);
        // The status is used as an index, so the names must stay in the order of the enum's
        // values, and a new status needs a name here.
        const char *const names[] = {"read", "empty", "cannot-decode"};
        QCOMPARE(QString::fromLatin1(names[decoded.status]), status);
        QCOMPARE(decoded.encoding, encoding);
        QCOMPARE(decoded.text, text);
        QCOMPARE(decoded.line, line);
    }

    // Apple's reading of a file's bytes, decoded once as CoreFoundation decodes them.
    void readBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("errorLine"); // 0: read
        QTest::addColumn<QString>("found"); // the error, or key=value of the entries
        QTest::newRow("a UTF-8 mark right after the mark")
            << QByteArray("\xef\xbb\xbf\xef\xbb\xbf\"a\" = \"b\";") << 1 << "starts no entry";
        QTest::newRow("a UTF-8 mark after a stray 0xA9 byte")
            << QByteArray("\"a\" = \"\xa9\xef\xbb\xbf\";") << 0 << QStringLiteral("a=\uFFFD\uFEFF");
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("\"a\" = \"b\";\n\"c\" = \"\xe9\";") << 2
            << "Apple takes the file for UTF-8 by its first bytes and cannot convert this line";
        QTest::newRow("zero bytes") << QByteArray() << 0 << QString();
    }

    void readBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, errorLine);
        QFETCH(QString, found);
        const EVyrStringsReader::Result result = EVyrStringsReader::readBytes(bytes);
        QCOMPARE(result.ok, errorLine == 0);
        QCOMPARE(result.errorLine, errorLine);
        QStringList entries;
        for (const EVyrStringsReader::Entry &entry : result.entries)
            entries << entry.key + '=' + entry.value;
        // One column serves both outcomes: it is looked for in the joined entries after a
        // successful read, and in the error message otherwise.
        QVERIFY2((result.ok ? entries.join(' ') : result.error).contains(found),
                 qPrintable(result.error));
    }

    // Apple's 512 levels, and more refused, on a thread of the stack evyr-stamp's --jobs
    // threads get (macOS gives a thread only 512 KiB unless asked).
    void deepOnWorkerStack()
    {
        const QString text = "a = " + QString(512, '(') + QString(512, ')') + ";\n"
            + "b = " + QString(600, '(') + QString(600, ')') + ";";
        EVyrStringsReader::Result result;
        // The lambda holds text and result by reference, so both must outlive the thread, and
        // result may be read only after wait() has returned true.
        QThread *thread = QThread::create([&] { result = EVyrStringsReader::read(text); });
        // The size takes effect only when the thread starts, so it must be set before start().
        thread->setStackSize(8 * 1024 * 1024);
        thread->start();
        QVERIFY(thread->wait(30000));
        delete thread;
        QVERIFY(!result.ok);
        QCOMPARE(result.errorLine, 2);
    }

    // The reader against a second reading of CoreFoundation's parser, written function by
    // function from its source: the same dictionary, or nothing for both.
    void againstReference_data()
    {
        // No expected result is stored: the reference supplies it when the test runs, so a new
        // case needs only its text.
        QTest::addColumn<QString>("text");
        const char *const texts[] = {
            "\"a\" = \"1\";",
            "|",
            "\"a = 1;",
            "a = <0 a>;",
            "a = <0a\v0b>;",
            "k = {\"};",
            "k = (\");",
            "k = {\"}\\",
            "k = (\")\\",
            "\"a\" = \"1\";\n'b = 2;",
            "\"a\" = \"1\";;\"b\" = \"2\";",
            "\"a\" = \"\\251\\376\\12x\";",
            "a = \"\\U00e9\\Uzz\";",
            "{\"a\" = \"1\";}",
            "{\"a\" = \"1\";} x",
            "(\"a\")",
            "\"a\"",
            "a; b = c; \"d\";",
            "a = (1, 2,);",
            "a = ();",
            "a = (,);",
            "a = {b = c;};",
            "a = {b;};",
            "/* x */ a = b; // y\n c = d;",
            "a = b /* never closed",
            "a = \"b\\",
            "a = b",
            // Found by fuzzing against the reference: an array drops an element it cannot
            // read when its ")" stands where that reading stopped.
            "a = ({y;/u);",
            "a = ({k = \");",
            "a = (<0);",
            "a = (<0x);",
            // Found comparing with CoreFoundation on mutants of real files: octal escapes of
            // one and two digits, a quote never closed before blanks and comments and a ")".
            "a = \"\\6\\37A\\61pp\\0615\\777\";",
            "\"k\" = (\" );",
            "k = (\" /* c */ // d\n);",
            "a =(((\"\n\n\n));",
            "a = ((\" ) , 1);",
            "a = {\" };",
        };
        // The text doubles as the row's name, which shows the failing input directly. The long or
        // non-ASCII texts below get written names instead.
        for (const char *text : texts)
            QTest::newRow(text) << QString::fromLatin1(text);
        QTest::newRow("512 levels") << "a = " + QString(512, '(') + QString(512, ')') + ";";
        QTest::newRow("513 levels") << "a = " + QString(513, '(') + QString(513, ')') + ";";
        QTest::newRow("a quote never closed at 512 levels")
            << "a = " + QString(512, '(') + "\"" + QString(512, ')') + ";";
        QTest::newRow("a quote never closed at 511 levels")
            << "a = " + QString(511, '(') + "\"" + QString(511, ')') + ";";
        QTest::newRow("U+FEFF first") << QString(QChar(0xfeff)) + "\"a\" = \"b\";";
        QTest::newRow("U+2028 between entries")
            << QStringLiteral("a = b;") + QChar(0x2028) + QStringLiteral("c = d;");
    }

    void againstReference()
    {
        QFETCH(QString, text);
        const std::optional<CFOldStyle::Dictionary> reference = CFOldStyle::read(text);
        const EVyrStringsReader::Result result = EVyrStringsReader::read(text);
        // Both must accept or both refuse. A read that stops early counts as accepted, so its
        // entries are compared too.
        QCOMPARE(result.ok, reference.has_value());
        if (!reference)
            return;
        // Only keys and values are carried over, so this comparison says nothing of lines, kinds
        // or the place where a reading stopped; the tests above check those.
        CFOldStyle::Dictionary read;
        for (const EVyrStringsReader::Entry &entry : result.entries)
            read.insert(entry.key, entry.value);
        QCOMPARE(read, *reference);
    }

    void errors()
    {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(QString, error);
        const EVyrStringsReader::Result result = EVyrStringsReader::read(text);
        QVERIFY(!result.ok);
        QCOMPARE(result.errorLine, line);
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
    }
};

// This main creates a QCoreApplication, so the test needs no display. The .moc include after it is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestStringsReader)
#include "tst_evyrstringsreader.moc"
