// The tools' sorted listing of a dealer's extra entries.
#include "evyragentreader.h"
#include "evyrsortedentries.h"
#include "moduletest.h"

#include <QTest>

#include <algorithm>

class TestSortedEntries : public ModuleTest
{
    Q_OBJECT

private Q_SLOTS:
    // The sorted extra entries are the extra entries in QString's order: keys that share
    // their first eight code units or differ only in length, NUL characters, and code units
    // above 0x7FFF (surrogates, U+FFFF) that a signed comparison would put first.
    void sortedByKey()
    {
        const QStringList keys {"a",
                                "ab",
                                "abcdefgh",
                                "abcdefghi",
                                "abcdefgh" + QString(QChar(0)),
                                QString("abcd") + QChar(0) + "x",
                                "abcdefgHz",
                                "Z",
                                QString::fromUtf8("\xc3\xa9"),
                                QString::fromUtf8("\xf0\x9f\x98\x80"),
                                QString(QChar(0xFFFF)),
                                "abcdefgh~",
                                "Key10",
                                "Key9",
                                "Key100"};
        QString text;
        for (const QString &key : keys)
            text += '"' + key + "\" = \"" + key + ".\";\n";
        text += "\"Key9\" = \"again\";\n"; // a later value replaces the first
        const std::unique_ptr<EVyrAgentData> data = EVyrAgentReader::readOfText(text);
        const QHash<QString, QString> extras = data->extraEntries();
        QCOMPARE(extras.size(), keys.size());
        QStringList expected = extras.keys();
        std::sort(expected.begin(), expected.end());
        QStringList sorted;
        for (const auto &entry : EVyrSortedEntries::of(data->extras)) {
            QCOMPARE(entry.second, extras.value(entry.first));
            sorted << entry.first;
        }
        QCOMPARE(sorted, expected);
    }
};

QTEST_GUILESS_MAIN(TestSortedEntries)
#include "tst_evyrsortedentries.moc"
