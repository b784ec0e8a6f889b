// The dealer's own read of agent files (bytes scanned where they decode plainly, UTF-16 turned
// into bytes the same scan reads, the stream for the rest) against the stream-based reference,
// on files of every form; and the index of the extra keys, which must stay linear whatever the
// keys.
#include "evyragentreader.h"
#include "evyrbytescanner.h"
#include "evyrextraentries.h"
#include "evyrmacdealer.h"

#include "encodings.h"
#include "moduletest.h"
#include "referencekeys.h"
#include "referenceread.h"

#include <QDir>
#include <QTest>
#include <QtEndian>
#include <QtGlobal>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

Q_DECLARE_METATYPE(EVyrAgentRecord)

namespace {

const QByteArray sample = "/* partner */\n\"HasAgent\" = \"1\";\n\"ChannelString\" = \"Store\";\n"
                          "\"pid\" = \"7\";\n\"BuyURL\" = \"https://buy.example\";\n"
                          "\"Forum\" = \"https://forum.example\";\n\"Forum\" = \"later\";\n";

// Every reserved key of the reference's table with a value of its own, each also in lower
// case (an extra key), "HasAgent" last with "1": a key the module files under another field
// or kind than the reference shows as a changed value.
QString everyKey()
{
    QString text;
    const QStringList keys = ReferenceKeys::reservedKeys();
    for (const QString &key : keys) {
        text += QLatin1Char('"') + key + QStringLiteral("\" = \"") + key
            + QStringLiteral("-v\";\n\"") + key.toLower() + QStringLiteral("\" = \"lower ") + key
            + QStringLiteral("\";\n");
    }
    return text + QStringLiteral("\"HasAgent\" = \"1\";\n");
}

// Blank lines up to offset, then text: what the text starts with lies just before or across
// the place where the stream decodes its next 16 KiB.
QByteArray at(int offset, const QByteArray &text)
{
    QByteArray filler;
    while (filler.size() + 64 <= offset)
        filler += QByteArray(63, ' ') + '\n';
    return filler + QByteArray(offset - filler.size(), ' ') + text;
}

EVyrAgentRecord someRecord()
{
    EVyrAgentRecord record;
    record.read = record.hasAgent = true;
    record.text(EVyrAgentField::Buy) = QStringLiteral("https://a.example/buy");
    record.extras.insert(QStringLiteral("k"), QStringLiteral("(none)"));
    return record;
}

// Plain UTF-8 a byte at a time, as its definition says: valid (no overlong form, no
// surrogate, nothing above U+10FFFF) and without U+FEFF.
bool plainByDefinition(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *const end = p + bytes.size();
    while (p != end) {
        int length = *p < 0x80        ? 1
            : *p >= 0xC2 && *p < 0xE0 ? 2
            : *p >= 0xE0 && *p < 0xF0 ? 3
            : *p >= 0xF0 && *p < 0xF5 ? 4
                                      : 0;
        if (length == 0 || end - p < length)
            return false;
        char32_t point = length == 1 ? *p : *p & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            point = point << 6 | (p[i] & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || (point >= 0xD800 && point < 0xE000) || point > 0x10FFFF
            || point == 0xFEFF)
            return false;
        p += length;
    }
    return true;
}

} // namespace

class TestDealerRead : public ModuleTest
{
    Q_OBJECT

private:
    // The dealer's switch to content against the reference's, from the same state.
    void compareRead(const QByteArray &content)
    {
        QVERIFY(QDir().mkpath(resources + QStringLiteral("/en.lproj")));
        const QString path = resources + QStringLiteral("/en.lproj/InfoPlist.strings");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }
        EVyrMacDealer dealer(resources);
        const AgentState expected = ReferenceRead::change(AgentState(), path);
        const AgentState actual = ReferenceRead::stateOf(dealer, dealer.setLanguageChange("en"));
        QVERIFY2(actual == expected, qPrintable(actual.differenceFrom(expected)));
        // The record of one switch's data holds what the queries answer one by one.
        const EVyrAgentRecord record = dealer.record();
        QVERIFY2(record == expected, qPrintable(record.differenceFrom(expected)));

        // The same bytes through memory.
        const std::unique_ptr<EVyrAgentData> bytes = EVyrAgentReader::read(QByteArray());
        EVyrAgentReader::readBytes(*bytes, content);
        AgentState added = ReferenceRead::add(AgentState(), ReferenceRead::streamText(content));
        added.read = true;
        const AgentState fromBytes = ReferenceRead::stateOf(*bytes);
        QVERIFY2(fromBytes == added, qPrintable(fromBytes.differenceFrom(added)));
    }

private Q_SLOTS:
    void sameAsTheStream_data()
    {
        using namespace Encodings;
        QTest::addColumn<QByteArray>("content");
        const QString text =
            QString::fromUtf8(sample) + QStringLiteral("\"Home\" = \"Café 主页 😀\";\n");
        QTest::newRow("UTF-8") << text.toUtf8();
        QTest::newRow("every key") << everyKey().toUtf8();
        QTest::newRow("every key, UTF-16 LE") << utf16(everyKey(), LittleEndian);
        QTest::newRow("UTF-8 with its mark") << "\xEF\xBB\xBF" + text.toUtf8();
        QTest::newRow("a mark after a carriage return") << "\r\xEF\xBB\xBF" + text.toUtf8();
        QTest::newRow("U+FEFF inside") << text.toUtf8() + "\"k\" = \"\xEF\xBB\xBF\";\n";
        QTest::newRow("CR LF") << text.toUtf8().replace("\n", "\r\n");
        QTest::newRow("CR only") << text.toUtf8().replace("\n", "\r");
        QTest::newRow("carriage returns inside entries")
            << QByteArray("\"a\r\" = \"b\"\r;\n\"pid\"\r = \"2\";\r\r\n\"c\" = \"d\";\r");
        QTest::newRow("NUL") << QByteArray("\"k\0ey\" = \"v\0\";\n\"pid\" = \"\0\";\n", 27);
        QTest::newRow("invalid UTF-8")
            << QByteArray("\"k\xC3\" = \"\xE2\x82\";\n\"pid\" = \"\xFF\";\n");
        QTest::newRow("a surrogate and an overlong form in UTF-8")
            << QByteArray("\"\xED\xA0\x80\" = \"\xC0\xAF\";\n\"pid\" = \"\xF4\x90\x80\x80\";\n");
        // Found only after many entries, reserved ones among them, have been read.
        QTest::newRow("invalid UTF-8 after 128 KiB of entries")
            << sample.repeated(128 * 1024 / sample.size() + 1)
                + "\"pid\" =\r \"9\";\n\"k\" = \"\xC3\";\n" + sample;
        QTest::newRow("an invalid key after 64 KiB of other lines")
            << at(70000, "\"\xC3\" = \"v\";\n" + sample);
        QTest::newRow("noncharacters") << QByteArray("\"\xEF\xBF\xBE\" = \"\xEF\xBF\xBF\";\n");
        QTest::newRow("UTF-16 LE") << utf16(text, LittleEndian);
        QTest::newRow("UTF-16 BE") << utf16(text, BigEndian);
        QTest::newRow("UTF-16 LE, CR LF")
            << utf16(QString(text).replace("\n", "\r\n"), LittleEndian);
        QTest::newRow("UTF-16 of odd length") << utf16(text, LittleEndian) + 'x';
        QTest::newRow("UTF-16 with lone surrogates")
            << utf16(QStringLiteral("\"a\" = \"") + QChar(0xD800) + QStringLiteral("\";\n\"")
                         + QChar(0xDC00) + QStringLiteral("\" = \"b\";\n"),
                     LittleEndian);
        QTest::newRow("UTF-16 with a second mark") << utf16(QChar(0xFEFF) + text, BigEndian);
        QTest::newRow("UTF-16, only an empty key and value")
            << utf16(QStringLiteral("\"\" = \"\";\n"), LittleEndian);
        QTest::newRow("UTF-16 BE, carriage returns inside entries") << utf16(
            QStringLiteral("\"a\r\" = \"\u00E9\"\r;\n\"pid\"\r = \"2\";\r\r\n\"c\" = \"d\";\r"),
            BigEndian);
        // Three bytes of UTF-8 for every unit, and a pair whose halves lie either side of unit
        // 16384.
        QTest::newRow("UTF-16 of wide characters, a pair across unit 16384")
            << utf16(QStringLiteral("\"k\" = \"") + QString(16384 - 8, QChar(0x4E2D))
                         + QString::fromUtf8("\xF0\x9F\x98\x80\";\n") + QString::fromUtf8(sample),
                     LittleEndian);
        QTest::newRow("UTF-32 LE") << utf32(text, LittleEndian);
        QTest::newRow("UTF-32 BE") << utf32(text, BigEndian);
        QTest::newRow("only a mark") << QByteArray("\xFF\xFE");
        QTest::newRow("empty") << QByteArray();
        for (int back : {1, 2, 3}) {
            QTest::newRow(qPrintable(
                QStringLiteral("a character across 16 KiB, %1 byte(s) before").arg(back)))
                << at(16384 - back, "\"k\" = \"\xF0\x9F\x98\x80\";\n" + sample);
            QTest::newRow(qPrintable(
                QStringLiteral("an invalid sequence across 16 KiB, %1 before").arg(back)))
                << at(16384 - back, "\xE2\x82\n" + sample);
        }
        QTest::newRow("U+FEFF just before 16 KiB") << at(16384 - 3, "\xEF\xBB\xBF\n" + sample);
        QTest::newRow("U+FEFF just after 32 KiB") << at(32768, "\xEF\xBB\xBF\"k\" = \"v\";\n");
        QTest::newRow("CR LF across 16 KiB") << at(16383, "\r\n" + sample);
    }

    void sameAsTheStream()
    {
        QFETCH(QByteArray, content);
        compareRead(content);
    }

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 5's stream decodes a file without a mark with the locale's codec, which a host may set.
    void sameAsTheStreamUnderAnotherLocaleCodec()
    {
        QTextCodec *const before = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
        compareRead("\"pid\" = \"Caf\xC3\xA9\";\n\"k\xE9\" = \"v\";\n" + sample);
        QTextCodec::setCodecForLocale(before);
    }
#endif

    // A switch to a file, then to no file, then to another: every state as the reference's, the
    // channel carried over, the dealer's memory reused.
    void switchesAsTheStream()
    {
        const QStringList languages {"en", "fr", "de"};
        const QList<QByteArray> contents {sample, QByteArray(), "\"pid\" = \"9\";\n"};
        for (int i = 0; i < languages.size(); ++i) {
            if (contents.at(i).isNull())
                continue;
            QVERIFY(QDir().mkpath(resources + '/' + languages.at(i) + ".lproj"));
            QFile file(resources + '/' + languages.at(i) + ".lproj/InfoPlist.strings");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents.at(i));
        }
        EVyrMacDealer dealer(resources);
        AgentState expected;
        for (const QString &language : languages + languages) {
            expected = ReferenceRead::change(expected, dealer.agentFilePath(language));
            const AgentState actual =
                ReferenceRead::stateOf(dealer, dealer.setLanguageChange(language));
            QVERIFY2(actual == expected,
                     qPrintable(language + ": " + actual.differenceFrom(expected)));
        }
        QCOMPARE(expected.text(EVyrAgentField::Channel), QStringLiteral("Store"));
    }

    // SipHash-2-4 against the reference vectors of its authors (key 00..0f).
    void sipHash()
    {
        const char key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        quint64 k0;
        quint64 k1;
        std::memcpy(&k0, key, 8);
        std::memcpy(&k1, key + 8, 8);
        k0 = qFromLittleEndian(k0);
        k1 = qFromLittleEndian(k1);
        const char message[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
        QCOMPARE(EVyrExtraEntries::sipHash(message, 0, k0, k1, 2, 4),
                 Q_UINT64_C(0x726fdb47dd0e0e31));
        QCOMPARE(EVyrExtraEntries::sipHash(message, 8, k0, k1, 2, 4),
                 Q_UINT64_C(0x93f5f5799a932462));
        QCOMPARE(EVyrExtraEntries::sipHash(message, 15, k0, k1, 2, 4),
                 Q_UINT64_C(0xa129ca6149be45e5));
    }

    // Keys made to collide in the quick hash (they all fall on one slot of the table): the index
    // takes the keyed hash instead, and finds every key with its last value.
    void collidingKeys()
    {
        EVyrExtraEntries entries;
        const int count = 2000;
        const size_t mask = 4096 - 1; // the table for 2000 keys has 4096 slots
        QByteArray file;
        QStringList keys;
        for (int i = 0; keys.size() < count; ++i) {
            const QByteArray key = "k" + QByteArray::number(i);
            if ((EVyrExtraEntries::quickHash(key.constData(), size_t(key.size()), entries.seed())
                 & mask)
                == 0)
                keys << QString::fromLatin1(key);
        }
        for (const QString &key : std::as_const(keys))
            entries.add(key, QStringLiteral("first"));
        for (const QString &key : std::as_const(keys))
            entries.add(key, key + QStringLiteral(" last"));
        QCOMPARE(entries.size(), qsizetype(count));
        QVERIFY(entries.usedKeyedHash());
        for (const QString &key : std::as_const(keys))
            QCOMPARE(entries.value(key), key + QStringLiteral(" last"));
        QVERIFY(!entries.contains(QStringLiteral("k-none")));

        // Ordinary keys keep the quick hash.
        entries.clear();
        for (int i = 0; i < count; ++i)
            entries.add(QStringLiteral("Link%1").arg(i), QStringLiteral("v"));
        QCOMPARE(entries.size(), qsizetype(count));
        QVERIFY(!entries.usedKeyedHash());
    }

    // UTF-16 keys and values come back exactly, lone surrogates too.
    void keysAsGiven()
    {
        EVyrExtraEntries entries;
        const QString lone = QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDFFF);
        const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80") + QChar(0xD83D);
        entries.add(lone, pair);
        entries.add(pair, lone);
        entries.add(QString(), QString());
        QCOMPARE(entries.size(), qsizetype(3));
        QCOMPARE(entries.value(lone), pair);
        QCOMPARE(entries.value(pair), lone);
        QVERIFY(entries.contains(QString()));
        QVERIFY(!entries.contains(QString(QChar(0xD800))));
    }

    // The comparison every check of this suite and the differential fuzzer rests on: records
    // that differ in any one field never compare equal.
    void recordsCompared_data()
    {
        QTest::addColumn<EVyrAgentRecord>("other");
        QTest::addColumn<QString>("difference");
        const EVyrAgentRecord base = someRecord();
        QTest::newRow("same") << base << QString();
        EVyrAgentRecord other = base;
        other.text(EVyrAgentField::Channel) = QStringLiteral("X");
        QTest::newRow("channel") << other << QStringLiteral("channel: SEO / X");
        other = base;
        other.text(EVyrAgentField::Buy).clear();
        QTest::newRow("link") << other << QStringLiteral("LinkBuy: https://a.example/buy / ");
        other = base;
        other.extras = {{QStringLiteral("j"), QStringLiteral("v")}};
        QTest::newRow("an extra key for another") << other << QStringLiteral("extra key k");
        other = base;
        other.extras[QStringLiteral("k")] = QString();
        QTest::newRow("an extra value") << other << QStringLiteral("extra key k");
    }

    void recordsCompared()
    {
        QFETCH(EVyrAgentRecord, other);
        QFETCH(QString, difference);
        const EVyrAgentRecord base = someRecord();
        QCOMPARE(base.differenceFrom(other), difference);
        QCOMPARE(base == other, difference.isEmpty());
    }

    // Plain UTF-8 is told and decoded 16 bytes at a time: each kind of fault and each length of
    // character, alone and in runs, at every place in and across blocks of 16, is told as its
    // definition tells it, and decoded as Qt decodes it.
    void plainUtf8AtEveryPlace_data()
    {
        QTest::addColumn<QByteArray>("sequence");
        QTest::addColumn<bool>("plain");
        QTest::newRow("two bytes") << QByteArray("\xC3\xA9") << true;
        QTest::newRow("three bytes") << QByteArray("\xE3\x81\x82") << true;
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << true;
        QTest::newRow("Latin and CJK") << QByteArray("caf\xC3\xA9\xE6\x9D\xB1\xC3\xBC") << true;
        QTest::newRow("lowest of E0") << QByteArray("\xE0\xA0\x80") << true;
        QTest::newRow("below the surrogates") << QByteArray("\xED\x9F\xBF") << true;
        QTest::newRow("Hangul") << QByteArray("\xED\x8C\x8C") << true;
        QTest::newRow("highest point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("fullwidth comma") << QByteArray("\xEF\xBC\x8C") << true;
        QTest::newRow("U+FFFE") << QByteArray("\xEF\xBF\xBE") << true;
        QTest::newRow("U+FEFF") << QByteArray("\xEF\xBB\xBF") << false;
        QTest::newRow("overlong C0") << QByteArray("\xC0\x80") << false;
        QTest::newRow("overlong C1") << QByteArray("\xC1\xBF") << false;
        QTest::newRow("overlong of three bytes") << QByteArray("\xE0\x9F\xBF") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("overlong of four bytes") << QByteArray("\xF0\x8F\xBF\xBF") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("F5") << QByteArray("\xF5\x80\x80\x80") << false;
        QTest::newRow("FF") << QByteArray("\xFF") << false;
        QTest::newRow("lone continuation") << QByteArray("\x80") << false;
        QTest::newRow("three bytes cut") << QByteArray("\xE3\x81") << false;
        QTest::newRow("four bytes cut") << QByteArray("\xF0\x9F\x98") << false;
        QTest::newRow("a lead after a lead") << QByteArray("\xC3\xE3\x81\x82") << false;
        QTest::newRow("a continuation too many") << QByteArray("\xE3\x81\x82\x82") << false;
    }

    void plainUtf8AtEveryPlace()
    {
        QFETCH(QByteArray, sequence);
        QFETCH(bool, plain);
        for (int times = 1; times <= 12; ++times) {
            for (int before = 0; before < 34; ++before) {
                for (int after = 0; after < 34; after += after < 18 ? 1 : 15) {
                    const QByteArray bytes =
                        QByteArray(before, 'a') + sequence.repeated(times) + QByteArray(after, 'z');
                    const bool told = EVyrByteScanner::isPlainUtf8(bytes.cbegin(), bytes.cend());
                    QVERIFY2(told == plain && told == plainByDefinition(bytes),
                             qPrintable(QStringLiteral("%1 times, %2 before, %3 after")
                                            .arg(times)
                                            .arg(before)
                                            .arg(after)));
                    if (!plain)
                        continue;
                    QString decoded(bytes.size(), Qt::Uninitialized);
                    decoded.resize(int(
                        EVyrByteScanner::toUtf16(bytes.constData(), bytes.size(),
                                                 reinterpret_cast<char16_t *>(decoded.data()))));
                    QCOMPARE(decoded, QString::fromUtf8(bytes));
                }
            }
        }
    }

    // Random mixtures of plain characters, faults and ASCII, told as the definition tells them.
    void plainUtf8Mixtures()
    {
        const QByteArray pieces[] = {"a",
                                     "\"",
                                     "\n",
                                     "\xC3\xA9",
                                     "\xE3\x81\x82",
                                     "\xED\x9F\xBF",
                                     "\xEF\xBC\x8C",
                                     "\xF0\x9F\x98\x80",
                                     "\xED\xA0\x80",
                                     "\xEF\xBB\xBF",
                                     "\xE0\x9F\xBF",
                                     "\xF4\x90\x80\x80",
                                     "\x80",
                                     "\xC1",
                                     "\xE3",
                                     "\xF0"};
        quint32 state = 12345;
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 16;
        };
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes;
            const int count = int(next() % 40);
            const bool faults = next() % 2;
            for (int i = 0; i < count; ++i)
                bytes += pieces[next() % (faults ? 16 : 8)];
            const bool plain = plainByDefinition(bytes);
            QCOMPARE(EVyrByteScanner::isPlainUtf8(bytes.cbegin(), bytes.cend()), plain);
            if (!plain)
                continue;
            QString decoded(bytes.size(), Qt::Uninitialized);
            decoded.resize(int(EVyrByteScanner::toUtf16(
                bytes.constData(), bytes.size(), reinterpret_cast<char16_t *>(decoded.data()))));
            QCOMPARE(decoded, QString::fromUtf8(bytes));
        }
    }

    // The index is built on the first lookup; lookups from several threads at once all see it.
    void lookupsFromThreads()
    {
        QVERIFY(QDir().mkpath(resources + QStringLiteral("/en.lproj")));
        QByteArray file;
        for (int i = 0; i < 5000; ++i)
            file += "\"Key" + QByteArray::number(i) + "\" = \"" + QByteArray::number(i) + "\";\n";
        QFile agent(resources + QStringLiteral("/en.lproj/InfoPlist.strings"));
        QVERIFY(agent.open(QIODevice::WriteOnly) && agent.write(file) == file.size());
        agent.close();
        EVyrMacDealer dealer(resources);
        QVERIFY(dealer.setLanguageChange(QStringLiteral("en")));
        std::vector<std::thread> threads;
        std::vector<int> wrong(8, 0);
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&dealer, &wrong, t] {
                for (int i = t; i < 5000; i += 8) {
                    if (!dealer.snapshot()->extras.contains(
                            QString(QStringLiteral("Key%1").arg(i))))
                        ++wrong[size_t(t)];
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(std::accumulate(wrong.begin(), wrong.end(), 0), 0);
        QCOMPARE(dealer.snapshot()->extras.size(), qsizetype(5000));
    }
};

QTEST_GUILESS_MAIN(TestDealerRead)
#include "tst_evyrdealerread.moc"
