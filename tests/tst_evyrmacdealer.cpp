/*
 * Checks a dealer that reads one agent file per language folder and hands out its entries as
 * channel, ids and link addresses. Most tests follow one path: write agent files under the
 * resources directory, build a dealer on it, switch language with setLanguageChange, then compare
 * what the dealer holds. The helper state() flattens that into a list of lines, so that a table
 * row can state the whole outcome. A slot ending in _data fills the table for the slot of the same
 * name, which Qt Test then runs once per row. The last two tests go beyond content: one reads
 * while another thread rewrites the file, the other measures the memory kept after leaving a large
 * file.
 */
#include "evyrmacdealer.h"

#include "agentfixture.h"
#include "encodings.h"
#include "linkkinds.h"
#include "moduletest.h"
#include "referencekeys.h"
#include "referencelanguages.h"
#include "urlrecorder.h"
#include "volume.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// What a dealer holds for the language loaded last, as lines that a table can spell out.
// Values equal to those of a fresh dealer are left out.
QStringList state(EVyrMacDealer &dealer)
{
    // The order of the lines is fixed, fields first, then links by rising kind, then the extra
    // keys. Expected lists have to follow it, since they are compared element by element and not
    // as sets.
    QStringList lines;
    if (dealer.hasAgentInfo())
        lines << QStringLiteral("HasAgent");
    // An entry that sets an empty value can't be told from an absent one here. Only the channel
    // and the extra keys show the difference.
    if (!dealer.getMainPID().isEmpty())
        lines << QLatin1String("MainPid=") + dealer.getMainPID();
    if (!dealer.getPID().isEmpty())
        lines << QLatin1String("pid=") + dealer.getPID();
    if (!dealer.getHomeAddressForAboutShow().isEmpty())
        lines << QLatin1String("HomeString=") + dealer.getHomeAddressForAboutShow();
    // The channel starts as SEO and not as empty, so SEO is the value left out. A channel emptied
    // by the file differs from it and shows as "ChannelString=" with nothing after it.
    if (dealer.getChannel() != QLatin1String("SEO"))
        lines << QLatin1String("ChannelString=") + dealer.getChannel();
    // Both ends are included on purpose of coverage: LinkNone and LinkCount have no address, so
    // one that turned up there would add a line that no table expects. The callers set no version,
    // which leaves the addresses without a suffix.
    for (int type = LinkNone; type <= LinkCount; ++type) {
        if (type == LinkOther)
            continue; // the extra keys below
        const QString address = dealer.getLinkAddress(type, QString());
        if (!address.isEmpty())
            lines << QStringLiteral("link%1=").arg(type) + address;
    }
    // The shared pointer that snapshot() returns lasts only for this statement, so the hash is
    // copied into a local before the loop walks it.
    const QHash<QString, QString> extras = dealer.snapshot()->extraEntries();
    QStringList extraLines;
    for (auto it = extras.cbegin(); it != extras.cend(); ++it) {
        // The value is printed even when empty, as in "extra Blank=", because an extra key with an
        // empty value is still held. If looking the name up through LinkOther gives something
        // else, one more line is added, and the caller's comparison fails on it.
        extraLines << QLatin1String("extra ") + it.key() + QLatin1Char('=') + it.value();
        // An extra key is the LinkOther address of its name.
        if (dealer.getLinkAddress(LinkOther, it.key()) != it.value())
            extraLines << QLatin1String("LinkOther differs for ") + it.key();
    }
    // QHash gives its entries in no dependable order, so they are sorted before comparing. The
    // order is by character code: "extra =v" comes before "extra Blank=", and "extra PID=9" before
    // "extra buyurl=b".
    std::sort(extraLines.begin(), extraLines.end());
    return lines + extraLines;
}

} // namespace

// The tests rely on a resources directory that holds no language folders when a row starts: the
// rows of languageList, for instance, expect exactly the codes of the folders they wrote
// themselves.
class TestMacDealer : public ModuleTest
{
    Q_OBJECT

private:
    // Returns the outcome and leaves the check to the caller. QVERIFY leaves only the function it
    // stands in, so a failed check in here would let the test run on without its file.
    bool writeAgent(const QString &folder, const QByteArray &content)
    {
        return AgentFixture::write(resources, folder, content);
    }

private Q_SLOTS:
    void freshDealer()
    {
        // Nothing has been loaded yet, so these are the values that state() leaves out. If a
        // default changes, state() has to change with it, or its lines in the other tests will
        // shift.
        EVyrMacDealer dealer(resources);
        QCOMPARE(dealer.resourcesDirectory(), resources);
        QVERIFY(!dealer.hasAgentInfo());
        QCOMPARE(dealer.getChannel(), QStringLiteral("SEO"));
        QCOMPARE(state(dealer), QStringList());
        QVERIFY(dealer.getMainPID().isEmpty());
    }

    void defaultResourcesPath()
    {
        EVyrMacDealer dealer;
        // The path is compared as text, so the "/../" has to stay in it unresolved. In a macOS
        // bundle it leads from Contents/MacOS to Contents/Resources.
        QCOMPARE(dealer.resourcesDirectory(),
                 QCoreApplication::applicationDirPath() + QLatin1String("/../Resources"));
    }

    void transitionLang_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("folder");
        // The reference table supplies the codes that are known, each with its own folder. The
        // pairs that follow add input outside that table, for which English is the answer.
        for (const ReferenceLanguages::Language &language : ReferenceLanguages::languages)
            QTest::newRow(language.code)
                << QString::fromLatin1(language.code) << QString::fromLatin1(language.folder);
        // Matching is exact, with no trimming and no folding of case. A folder name is no code
        // either: "pt" gives en, although the pt folder exists for the code br.
        const char *const pairs[][2] = {
            // Not codes: the letter case, blanks and folder names count for nothing.
            {"CN", "en"}, {"Cn", "en"},      {" cn", "en"},     {"cn ", "en"},
            {"", "en"},   {"zh-Hans", "en"}, {"zh-Hant", "en"}, {"pt", "en"},
            {"ko", "en"}, {"ja", "en"},      {"sv", "en"},      {"cs", "en"},
        };
        // Qt Test needs a row name that can be seen and picked on the command line, so the empty
        // code gets one in its place.
        for (const auto &pair : pairs)
            QTest::newRow(pair[0][0] ? pair[0] : "(empty)")
                << QString::fromLatin1(pair[0]) << QString::fromLatin1(pair[1]);
        // A null QString differs from the empty one above, which fromLatin1 makes from an empty
        // literal. Both have to fall back to English.
        QTest::newRow("(null)") << QString() << QStringLiteral("en");
    }

    void transitionLang()
    {
        QFETCH(QString, code);
        QFETCH(QString, folder);
        EVyrMacDealer dealer(resources);
        QCOMPARE(dealer.getTransitionLang(code), folder);
        // The file path has to use the same mapping as getTransitionLang. Otherwise the dealer
        // would report one folder and read another.
        QCOMPARE(dealer.agentFilePath(code), AgentFixture::agentFile(resources, folder));
    }

    void languageList_data()
    {
        QTest::addColumn<QStringList>("withAgentFile");
        QTest::addColumn<QStringList>("withoutAgentFile");
        QTest::addColumn<QStringList>("codes");

        QTest::newRow("no language folders") << QStringList() << QStringList() << QStringList();
        // The result follows the dealer's table and not the order in which folders were made: en
        // is written first here, yet cn is expected first.
        QTest::newRow("en and zh-Hans")
            << QStringList {QStringLiteral("en"), QStringLiteral("zh-Hans")} << QStringList()
            << QStringList {QStringLiteral("cn"), QStringLiteral("en")};
        // The list holds codes, not folder names: ja is reported as jp, pt as br, ko as kr and
        // zh-Hant as tw. Again the order is that of the table.
        QTest::newRow("codes that differ from the folder")
            << QStringList {QStringLiteral("ja"), QStringLiteral("pt"), QStringLiteral("ko"),
                            QStringLiteral("zh-Hant")}
            << QStringList()
            << QStringList {QStringLiteral("tw"), QStringLiteral("br"), QStringLiteral("kr"),
                            QStringLiteral("jp")};
        // For these two languages the folder bears the code itself. The folders sv and cs are
        // present with agent files, but they add nothing to the list.
        QTest::newRow("se and cz, not sv and cs")
            << QStringList {QStringLiteral("sv"), QStringLiteral("cs"), QStringLiteral("se"),
                            QStringLiteral("cz")}
            << QStringList() << QStringList {QStringLiteral("se"), QStringLiteral("cz")};
        // Only the table's folders are looked for, so others are passed over even when they hold
        // an agent file and look like a language name.
        QTest::newRow("folders not in the table")
            << QStringList {QStringLiteral("Base"), QStringLiteral("en-GB"),
                            QStringLiteral("zh_CN"), QStringLiteral("sv")}
            << QStringList() << QStringList();
        // The dealer finds a folder when opening its path finds it: on a case-insensitive
        // volume (macOS's default) "en.lproj" opens "EN.lproj".
        QTest::newRow("a table folder in other letter case")
            << QStringList {QStringLiteral("EN"), QStringLiteral("Zh-hans")} << QStringList()
            << (Volume::caseInsensitive(QDir::tempPath())
                    ? QStringList {QStringLiteral("cn"), QStringLiteral("en")}
                    : QStringList());
        // The folder alone doesn't make a language available. Here de.lproj exists but is empty,
        // so only fr is listed.
        QTest::newRow("folder without agent file")
            << QStringList {QStringLiteral("fr")} << QStringList {QStringLiteral("de")}
            << QStringList {QStringLiteral("fr")};
        // Codes are appended but folders prepended, so the folders are created in the reverse of
        // the table's order. A dealer that listed them as the directory gives them, oldest first,
        // would not match.
        QStringList allFolders;
        QStringList allCodes;
        for (const ReferenceLanguages::Language &language : ReferenceLanguages::languages) {
            allCodes << QString::fromLatin1(language.code);
            allFolders.prepend(QString::fromLatin1(language.folder));
        }
        QTest::newRow("all 21, in the table's order") << allFolders << QStringList() << allCodes;
    }

    void languageList()
    {
        QFETCH(QStringList, withAgentFile);
        QFETCH(QStringList, withoutAgentFile);
        QFETCH(QStringList, codes);
        for (const QString &folder : std::as_const(withAgentFile))
            QVERIFY(writeAgent(folder, QByteArray())); // an empty file counts: it is not read
        for (const QString &folder : std::as_const(withoutAgentFile))
            QVERIFY(QDir().mkpath(resources + QLatin1Char('/') + folder + QLatin1String(".lproj")));
        // The dealer is built after the folders are in place. The next test covers folders that
        // change during its life.
        EVyrMacDealer dealer(resources);
        QCOMPARE(dealer.getLanguageList(), codes);
    }

    // One dealer sees a file appear and vanish without a language switch in between, so the list
    // can't be kept from an earlier call.
    void languageListProbesAnew()
    {
        EVyrMacDealer dealer(resources);
        QCOMPARE(dealer.getLanguageList(), QStringList());
        QVERIFY(writeAgent(QStringLiteral("it"), "x"));
        QCOMPARE(dealer.getLanguageList(), QStringList {QStringLiteral("it")});
        QVERIFY(QFile::remove(AgentFixture::agentFile(resources, QStringLiteral("it"))));
        QCOMPARE(dealer.getLanguageList(), QStringList());
    }

    // The entries of one agent file and what the dealer then holds.
    void entries_data()
    {
        // Each row gives the raw bytes of a file and the lines state() should return after loading
        // it into a new dealer. BuyURL shows up as link4 throughout, 4 being the number of its
        // link kind.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("agent, channel, buy page")
            << QByteArray(
                   "\"HasAgent\" = \"1\";\n\"ChannelString\" = \"ABC\";\n\"BuyURL\" = \"x\";\n")
            << QStringList {QStringLiteral("HasAgent"), QStringLiteral("ChannelString=ABC"),
                            QStringLiteral("link4=x")};
        // Each link's address ends in its own kind number, so two keys that were mixed up would
        // show in the values. Since state() walks the kinds upwards, the reference table has to
        // list them in rising order for the lists to match.
        QByteArray everyKey;
        QStringList everyValue;
        everyKey += "\"MainPid\" = \"100\";\n\"pid\" = \"123\";\n\"HomeString\" = \"Home page\";\n";
        everyValue << QStringLiteral("MainPid=100") << QStringLiteral("pid=123")
                   << QStringLiteral("HomeString=Home page");
        for (const ReferenceKeys::LinkKey &link : ReferenceKeys::linkKeys) {
            everyKey += QByteArray("\"") + link.key + "\" = \"https://a.example/"
                + QByteArray::number(link.kind) + "\";\n";
            everyValue << QStringLiteral("link%1=https://a.example/%1").arg(link.kind);
        }
        QTest::newRow("every reserved key") << everyKey << everyValue;
        // An empty name is a key like others, and an empty value is kept rather than dropped. The
        // expected lines are in sorted order, not in file order.
        QTest::newRow("extra keys, empty key, empty value")
            << QByteArray("\"Forum\" = \"f?x=1\";\n\"\" = \"v\";\n\"Blank\" = \"\";\n")
            << QStringList {QStringLiteral("extra =v"), QStringLiteral("extra Blank="),
                            QStringLiteral("extra Forum=f?x=1")};
        // Reserved keys match by exact case. In another case they don't touch the field they
        // resemble and end up among the extra keys.
        QTest::newRow("keys differing in case are extra keys")
            << QByteArray("\"hasagent\" = \"1\";\n\"PID\" = \"9\";\n\"buyurl\" = \"b\";\n")
            << QStringList {QStringLiteral("extra PID=9"), QStringLiteral("extra buyurl=b"),
                            QStringLiteral("extra hasagent=1")};
        // This flag is the exception to the rule that a later entry replaces an earlier one: once
        // "1" has raised it, "0" doesn't lower it.
        QTest::newRow("HasAgent stays raised")
            << QByteArray("\"HasAgent\" = \"1\";\n\"HasAgent\" = \"0\";\n")
            << QStringList {QStringLiteral("HasAgent")};
        // Only the exact text "1" raises the flag. The other values are ignored, and the entry
        // doesn't become an extra key either, hence the empty list.
        QTest::newRow("HasAgent other than 1") << QByteArray(
            "\"HasAgent\" = \"yes\";\n\"HasAgent\" = \" 1\";\n\"HasAgent\" = \"01\";\n"
            "\"HasAgent\" = \"true\";\n\"HasAgent\" = \"\";\n")
                                               << QStringList();
        // Repeated keys follow the same rule in the three places an entry can go: a field, a link
        // and the extra keys.
        QTest::newRow("the later entry wins")
            << QByteArray("\"pid\" = \"1\";\n\"Forum\" = \"a\";\n\"BuyURL\" = \"b1\";\n"
                          "\"pid\" = \"2\";\n\"Forum\" = \"b\";\n\"BuyURL\" = \"b2\";\n")
            << QStringList {QStringLiteral("pid=2"), QStringLiteral("link4=b2"),
                            QStringLiteral("extra Forum=b")};
        // The emptied link vanishes from the list as if never set. The emptied channel stays
        // visible, because it replaces the default SEO instead of falling back to it.
        QTest::newRow("empty values empty the field")
            << QByteArray("\"BuyURL\" = \"x\";\n\"BuyURL\" = \"\";\n\"ChannelString\" = \"\";\n")
            << QStringList {QStringLiteral("ChannelString=")};
        // Pins which line shapes count as an entry. Leading blanks, a missing blank around the
        // equals sign and a trailing note are accepted, and comment marks around an entry don't
        // hide it, so link4=x is expected. Tabs around the equals sign, a blank before the
        // semicolon, an unquoted key, two entries on a line, inner quotes and a value broken over
        // two lines give nothing.
        QTest::newRow("the sample lines")
            << QByteArray("\"pid\" = \"123\";\n"
                          "\"MainPid\"=\"100\";\n"
                          "   \"HomeString\" = \"Home page\";   // note\n"
                          "/* \"BuyURL\" = \"x\"; */\n"
                          "\"A\" = \"x=y\";\n"
                          "\"E\" = \"\";\n"
                          "\"\" = \"v\";\n"
                          "\"T\"\t=\t\"123\";\n"
                          "\"S\" = \"123\" ;\n"
                          "U = \"123\";\n"
                          "\"A1\" = \"1\"; \"B1\" = \"2\";\n"
                          "\"A2\" = \"1\"; x\";\n"
                          "\"A3\" = \"say \\\"hi\\\"\";\n"
                          "\"A4\" = \"B\" = \"C\";\n"
                          "\"Broken\" = \"first\n"
                          "second\";\n")
            << QStringList {QStringLiteral("MainPid=100"),
                            QStringLiteral("pid=123"),
                            QStringLiteral("HomeString=Home page"),
                            QStringLiteral("link4=x"),
                            QStringLiteral("extra =v"),
                            QStringLiteral("extra A=x=y"),
                            QStringLiteral("extra E=")};
        // The repeated piece is 5 bytes long, so 20000 of them make a line of 100,000 bytes.
        // Quotes and equals signs in such number offer a pattern very many ways to match. The
        // entries before and after that line have to come through regardless.
        QTest::newRow("a 100 KB line the expression gives up on hides nothing")
            << QByteArray("\"pid\" = \"1\";\n\"\";") + QByteArray("\" = \"").repeated(20000)
                + QByteArray("\n\"HasAgent\" = \"1\";\n\"BuyURL\" = \"b\";\n")
            << QStringList {QStringLiteral("HasAgent"), QStringLiteral("pid=1"),
                            QStringLiteral("link4=b")};
    }

    void entries()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        QVERIFY(writeAgent(QStringLiteral("en"), content));
        EVyrMacDealer dealer(resources);
        QVERIFY(dealer.setLanguageChange(QStringLiteral("en")));
        // The list is taken once and joined for the message, so a failure prints everything the
        // dealer held and not just the first difference.
        const QStringList actual = state(dealer);
        QVERIFY2(actual == expected, qPrintable(actual.join(QLatin1String(" | "))));
    }

    // parseFileData adds to what the dealer holds, and what it holds outlives the text given.
    // It publishes the sum as a switch does: data a reader took before stays as it was.
    void parseFileDataAdds()
    {
        EVyrMacDealer dealer(resources);
        dealer.parseFileData(QStringLiteral("\"Forum\" = \"a\";\n\"pid\" = \"1\";\n"));
        // Held across the next call on purpose: it stands for a reader that took the data before
        // the second text was added.
        const std::shared_ptr<const EVyrAgentData> before = dealer.snapshot();
        {
            // Only replaces the value of a key the dealer already holds.
            const QString second = QStringLiteral("\"Forum\" = \"b\";\n\"Wiki\"\t= \"w\";\n");
            // The copy matters. A QStringLiteral lives in static memory and would stay readable,
            // whereas this temporary is freed at the end of the statement. A dealer that kept
            // views into it would then be pointing at released memory.
            dealer.parseFileData(QString(second.constData(), second.size()));
        }
        QByteArray overwrite(4096, 'x'); // reuse what a dangling view would point to
        // Wiki is absent because its line has a tab before the equals sign and so isn't an entry.
        // Forum has the new value, and the pid of the first text is still there on the next line.
        QCOMPARE(dealer.snapshot()->extraEntries(), (QHash<QString, QString> {{"Forum", "b"}}));
        QCOMPARE(dealer.getPID(), QStringLiteral("1"));
        // The earlier snapshot still says "a": adding has to build new data and leave alone what
        // was already handed out.
        QCOMPARE(before->extraEntries(), (QHash<QString, QString> {{"Forum", "a"}}));
        QVERIFY(!overwrite.isEmpty());
    }

    // The same entries whatever the encoding and the line ends.
    void encodings_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The text has characters that take two and three bytes in UTF-8, so decoding with the
        // wrong encoding would change the value. Plain ASCII would hide several such mistakes.
        const QString text = QStringLiteral("\"HomeString\" = \"Café 主页\";\n\"pid\" = \"7\";\n");
        const QByteArray utf8 = text.toUtf8();
        QByteArray crlf = utf8;
        crlf.replace("\n", "\r\n");
        QTest::newRow("UTF-8") << utf8;
        QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF") + utf8;
        QTest::newRow("UTF-8 with CR LF") << crlf;
        QTest::newRow("UTF-8, byte-order mark, CR LF") << QByteArray("\xEF\xBB\xBF") + crlf;
        using namespace Encodings;
        // The line ends are replaced in the text before it is encoded, since in UTF-16 and UTF-32
        // a line feed is more than one byte. The copy is needed because replace changes the string
        // it is called on.
        const QString crlfText = QString(text).replace(QLatin1String("\n"), QLatin1String("\r\n"));
        QTest::newRow("UTF-16 LE with byte-order mark") << utf16(text, LittleEndian);
        QTest::newRow("UTF-16 BE with byte-order mark") << utf16(text, BigEndian);
        QTest::newRow("UTF-16 LE, CR LF") << utf16(crlfText, LittleEndian);
        QTest::newRow("UTF-32 LE with byte-order mark") << utf32(text, LittleEndian);
        QTest::newRow("UTF-32 BE, CR LF") << utf32(crlfText, BigEndian);
    }

    void encodings()
    {
        QFETCH(QByteArray, content);
        QVERIFY(writeAgent(QStringLiteral("en"), content));
        EVyrMacDealer dealer(resources);
        QVERIFY(dealer.setLanguageChange(QStringLiteral("en")));
        // The pid comes first although the file has it second, as state() has an order of its own.
        QCOMPARE(state(dealer),
                 (QStringList {QStringLiteral("pid=7"), QStringLiteral("HomeString=Café 主页")}));
    }

    void languageChange()
    {
        QVERIFY(writeAgent(QStringLiteral("zh-Hans"),
                           "\"HasAgent\" = \"1\";\n\"ChannelString\" = \"ABC\";\n\"pid\" = \"5\";\n"
                           "\"MainPid\" = \"6\";\n\"HomeString\" = \"h\";\n\"BuyURL\" = \"b\";\n"
                           "\"Forum\" = \"f\";\n"));
        QVERIFY(writeAgent(QStringLiteral("en"), "\"pid\" = \"1\";\n"));
        QVERIFY(writeAgent(QStringLiteral("fr"), "\"ChannelString\" = \"FR\";\n"));
        EVyrMacDealer dealer(resources);

        QVERIFY(dealer.setLanguageChange(QStringLiteral("cn")));
        // The seven lines are the flag, both ids, the home string, the channel, the buy link and
        // Forum. With each kind of entry set, the next switch shows which ones are reset.
        QCOMPARE(state(dealer).size(), 7);
        // No ChannelString in the English file: the channel carries over, the rest is reset.
        QVERIFY(dealer.setLanguageChange(QStringLiteral("en")));
        QCOMPARE(state(dealer),
                 (QStringList {QStringLiteral("pid=1"), QStringLiteral("ChannelString=ABC")}));
        // No agent file at all: false, and only the channel remains.
        QVERIFY(!dealer.setLanguageChange(QStringLiteral("de")));
        QCOMPARE(state(dealer), QStringList {QStringLiteral("ChannelString=ABC")});
        // The carried channel is only a fallback: a file that names a channel replaces it.
        QVERIFY(dealer.setLanguageChange(QStringLiteral("fr")));
        QCOMPARE(state(dealer), QStringList {QStringLiteral("ChannelString=FR")});
        // A code outside the table reads the English file; the file is read anew each time.
        QVERIFY(writeAgent(QStringLiteral("en"), "\"pid\" = \"2\";\n"));
        QVERIFY(dealer.setLanguageChange(QStringLiteral("xx")));
        QCOMPARE(dealer.getPID(), QStringLiteral("2"));
        // "EN" isn't a code, so it goes through the same English fallback as "xx".
        QVERIFY(dealer.setLanguageChange(QStringLiteral("EN")));
        QCOMPARE(dealer.getPID(), QStringLiteral("2"));
    }

    // "%" sequences in the resources path are not taken for place markers.
    void percentInResourcesPath()
    {
        // Has to be set before writeAgent and the dealer use it. If the path were filled in by
        // chained arg calls, the "%1" inside it would be taken as a marker for the next argument,
        // and the wrong file would be looked up.
        resources = dir->path() + QLatin1String("/Res%1%2ources");
        QVERIFY(writeAgent(QStringLiteral("ja"), "\"pid\" = \"3\";\n"));
        EVyrMacDealer dealer(resources);
        QCOMPARE(dealer.getLanguageList(), QStringList {QStringLiteral("jp")});
        QVERIFY(dealer.setLanguageChange(QStringLiteral("jp")));
        QCOMPARE(dealer.getPID(), QStringLiteral("3"));
    }

    void versionSuffix_data()
    {
        // The suffix is plain text joined to the end. It starts with "&v=" even if the address has
        // no query part or already has a v, and nothing in it is escaped. An empty version adds
        // nothing, and an empty address stays empty, so "no link" can still be recognised.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("expected");

        QTest::newRow("query part") << "page?a=1"
                                    << "1.2.3"
                                    << "page?a=1&v=1.2.3";
        QTest::newRow("no version") << "page?a=1"
                                    << ""
                                    << "page?a=1";
        QTest::newRow("no query part") << "page"
                                       << "1.2.3"
                                       << "page&v=1.2.3";
        QTest::newRow("a v of its own") << "p?v=0"
                                        << "2"
                                        << "p?v=0&v=2";
        // Both parts hold "%1" and "%2" in these two rows. Joining them through place markers
        // would replace those sequences, so address and version have to come out letter for
        // letter.
        QTest::newRow("% sequences in the address") << "https://a.example/a%20b%2F%1?x=%2"
                                                    << "1.0"
                                                    << "https://a.example/a%20b%2F%1?x=%2&v=1.0";
        QTest::newRow("% sequences in the version") << "p"
                                                    << "%1%2%20"
                                                    << "p&v=%1%2%20";
        QTest::newRow("empty address") << ""
                                       << "1.2.3"
                                       << "";
    }

    void versionSuffix()
    {
        QFETCH(QString, address);
        QFETCH(QString, version);
        QFETCH(QString, expected);
        // The same address goes under a reserved and an extra key, because the two are stored
        // apart and both have to get the suffix.
        QVERIFY(writeAgent(QStringLiteral("en"),
                           "\"BuyURL\" = \"" + address.toUtf8() + "\";\n\"Forum\" = \""
                               + address.toUtf8() + "\";\n"));
        EVyrMacDealer dealer(resources);
        // The second call has to replace the first version entirely. In the row with an empty
        // version this also shows that a version can be taken away again.
        dealer.setVersion(QStringLiteral("earlier"));
        dealer.setVersion(version);
        QVERIFY(dealer.setLanguageChange(QStringLiteral("en")));
        QCOMPARE(dealer.getLinkAddress(LinkBuy, QString()), expected);
        // The name is given although the kind isn't LinkOther, and it must make no difference.
        QCOMPARE(dealer.getLinkAddress(LinkBuy, QStringLiteral("Forum")), expected);
        QCOMPARE(dealer.getLinkAddress(LinkOther, QStringLiteral("Forum")), expected);
    }

    void linkKinds_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("LinkOther by name") << LinkOther << "Forum"
                                           << "f?x=1&v=9";
        // LinkOther reaches extra keys only. A reserved key is found through its own kind, so
        // asking for it by name gives nothing.
        QTest::newRow("LinkOther, reserved key") << LinkOther << "BuyURL"
                                                 << "";
        QTest::newRow("LinkOther, absent key") << LinkOther << "Nope"
                                               << "";
        QTest::newRow("LinkOther, key in other case") << LinkOther << "forum"
                                                      << "";
        QTest::newRow("LinkBuy ignores the key") << LinkBuy << "Forum"
                                                 << "b&v=9";
        QTest::newRow("LinkNone") << LinkNone << ""
                                  << "";
        // LinkCount is the number past the last kind. Together with 99 and -2 below it shows that
        // a kind out of range gives an empty address and no read outside the links.
        QTest::newRow("LinkCount") << LinkCount << ""
                                   << "";
        QTest::newRow("99") << 99 << "Forum"
                            << "";
        QTest::newRow("-2") << -2 << ""
                            << "";
    }

    void linkKinds()
    {
        QFETCH(int, type);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QVERIFY(writeAgent(QStringLiteral("en"), "\"BuyURL\" = \"b\";\n\"Forum\" = \"f?x=1\";\n"));
        EVyrMacDealer dealer(resources);
        // With a version set, the rows that find nothing also check that the result is entirely
        // empty and not a lone "&v=9".
        dealer.setVersion(QStringLiteral("9"));
        QVERIFY(dealer.setLanguageChange(QStringLiteral("en")));
        QCOMPARE(dealer.getLinkAddress(type, key), expected);
    }

    // Only web addresses reach the desktop: the agent data comes from a partner, and the
    // desktop would open a file, launch an application or start a scheme's handler for
    // anything else. getLinkAddress still gives every address as written.
    void jumpLinkAddress_data()
    {
        // The column opens tells whether the address should reach the desktop. The refused rows
        // vary the scheme, leave it out, or give no address at all.
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("opens");

        QTest::newRow("https") << "https://buy.example/p?a=1" << LinkBuy << "" << true;
        QTest::newRow("http, LinkOther")
            << "http://forum.example/t" << LinkOther << "Forum" << true;
        // Schemes are the same in any letter case, so the capitals have to be accepted.
        QTest::newRow("HTTPS in capitals") << "HTTPS://Buy.Example/p" << LinkBuy << "" << true;
        QTest::newRow("% escapes") << "https://a.example/a%20b%2Fc" << LinkBuy << "" << true;
        QTest::newRow("file") << "file:///etc/passwd" << LinkBuy << "" << false;
        QTest::newRow("a custom scheme") << "x-evil://run?cmd=1" << LinkOther << "Forum" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << LinkBuy << "" << false;
        QTest::newRow("ftp") << "ftp://files.example/a" << LinkBuy << "" << false;
        QTest::newRow("mailto") << "mailto:help@example.com" << LinkBuy << "" << false;
        QTest::newRow("a bare path") << "/Applications/Calculator.app" << LinkBuy << "" << false;
        QTest::newRow("no scheme") << "page?a=1" << LinkBuy << "" << false;
        // The scheme alone isn't enough. With three slashes the host is empty, so this names no
        // web server and has to be refused.
        QTest::newRow("http without a host") << "http:///etc/passwd" << LinkBuy << "" << false;
        QTest::newRow("no address") << "" << LinkBuy << "" << false;
        // These two rows hold a web address that would open, but the kind or the key asked for
        // doesn't lead to it.
        QTest::newRow("LinkNone") << "https://buy.example/" << LinkNone << "" << false;
        QTest::newRow("absent key") << "https://forum.example/" << LinkOther << "Nope" << false;
    }

    void jumpLinkAddress()
    {
        QFETCH(QString, address);
        QFETCH(int, type);
        QFETCH(QString, key);
        QFETCH(bool, opens);
        QVERIFY(writeAgent(QStringLiteral("en"),
                           "\"BuyURL\" = \"" + address.toUtf8() + "\";\n\"Forum\" = \""
                               + address.toUtf8() + "\";\n"));
        EVyrMacDealer dealer(resources);
        dealer.setVersion(QStringLiteral("3.1"));
        QVERIFY(dealer.setLanguageChange(QStringLiteral("en")));
        const QString expected = dealer.getLinkAddress(type, key);
        // Left out for the rows whose lookup finds nothing. For the others it confirms that the
        // address is given unchanged with its suffix, whatever its scheme, so the refusal has to
        // happen in jumpLinkAddress.
        if (!address.isEmpty() && type != LinkNone && key != QLatin1String("Nope"))
            QCOMPARE(expected, address + QStringLiteral("&v=3.1"));

        // A handler for every scheme in the table, so that anything handed over is seen.
        UrlRecorder desktop({QStringLiteral("https"), QStringLiteral("http"),
                             QStringLiteral("file"), QStringLiteral("x-evil"),
                             QStringLiteral("javascript"), QStringLiteral("ftp"),
                             QStringLiteral("mailto"), QString()});
        // The recorder already has to be in place here, and the checks follow at once: the address
        // is expected to be handed over before this call returns.
        dealer.jumpLinkAddress(type, key);
        if (!opens) {
            QCOMPARE(desktop.opened, QList<QUrl>());
        } else {
            // The size is checked first because first() must not be called on an empty list; a
            // failed QCOMPARE leaves the function before reaching it.
            QCOMPARE(desktop.opened.size(), 1);
            QCOMPARE(desktop.opened.first(), QUrl(expected, QUrl::TolerantMode));
            // As written, but for the letter case QUrl gives scheme and host.
            QCOMPARE(desktop.opened.first().toString(QUrl::FullyEncoded).toLower(),
                     expected.toLower());
        }
    }

    // A file rewritten in place while it is switched to: every switch that reads it gives the
    // entries of one version of it, never bytes of none (a run of NULs where the file shrank,
    // a piece of the other version). Rewritten at the same size by one write, the file's size
    // and times stay as they were before and after a read beside the write (the kernel stamps
    // the time once, as the write starts).
    void fileRewrittenInPlace_data()
    {
        QTest::addColumn<int>("otherKeys"); // the second version's keys; the first has 20000
        QTest::addColumn<bool>("truncate");
        QTest::newRow("truncated, then written") << 50 << true;
        QTest::newRow("at the same size, one write") << 20000 << false;
    }

    void fileRewrittenInPlace()
    {
        QFETCH(int, otherKeys);
        QFETCH(bool, truncate);
        // Every entry carries the tag of its version: for A, the pid is "A" and key "A12" has the
        // value "A-12". An entry can thus be checked against its own key and the pid, without a
        // list of what was written.
        const auto version = [](char tag, int keys) {
            QByteArray text = "\"pid\" = \"" + QByteArray(1, tag) + "\";\n";
            for (int i = 0; i < keys; ++i)
                text += "\"" + QByteArray(1, tag) + QByteArray::number(i) + "\" = \""
                    + QByteArray(1, tag) + "-" + QByteArray::number(i) + "\";\n";
            return text;
        };
        // The tags are one letter each, so with equal key counts both versions have the same size.
        // With 50 keys the second is far shorter, and the file shrinks at every other turn.
        const QByteArray versions[] = {version('A', 20000), version('B', otherKeys)};
        QVERIFY(AgentFixture::write(resources, "en", versions[0]));
        const QByteArray path = QFile::encodeName(AgentFixture::agentFile(resources, "en"));
        std::atomic<bool> stop {false};
        std::thread writer([&] {
            // A time limit in addition to the stop flag, so that the writer ends by itself if the
            // reading takes unusually long.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // In the same-size case the file stays open and is never truncated. If it can't be
            // opened, the first pwrite fails on the -1 and the loop ends.
            const int kept = truncate ? -1 : ::open(path.constData(), O_WRONLY);
            for (int i = 0; !stop && std::chrono::steady_clock::now() < deadline; ++i) {
                const QByteArray &text = versions[i % 2];
                if (!truncate) {
                    // One write of the whole file over itself.
                    if (::pwrite(kept, text.constData(), size_t(text.size()), 0) != text.size())
                        break;
                } else {
                    // O_TRUNC empties the file before the first byte is written, so a read in
                    // between can meet an empty or half-written file.
                    const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC);
                    if (fd < 0)
                        continue;
                    // write may take fewer bytes than asked for, so the loop carries on from where
                    // the last call stopped. Zero or an error ends this round only.
                    for (qsizetype at = 0; at < text.size();) {
                        const ssize_t put =
                            ::write(fd, text.constData() + at, size_t(text.size() - at));
                        if (put <= 0)
                            break;
                        at += put;
                    }
                    ::close(fd);
                }
                // (A pause now and then, so that some reads find the file at rest.)
                if (i % 4 == 3)
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            if (kept >= 0)
                ::close(kept);
        });
        EVyrMacDealer dealer(resources);
        // Faults are collected rather than checked on the spot. A failed QVERIFY would return
        // while the writer is still joinable, and destroying such a std::thread terminates the
        // program.
        QStringList faults;
        int read = 0;
        for (int i = 0; i < 400 && faults.size() < 5; ++i) {
            // A switch may fail while the file is being changed, and that isn't a fault. What
            // counts is that a switch reporting success gives entries that belong together.
            if (!dealer.setLanguageChange("en"))
                continue;
            ++read;
            const QString pid = dealer.getPID();
            const QHash<QString, QString> extras = dealer.snapshot()->extraEntries();
            for (auto entry = extras.cbegin(); entry != extras.cend(); ++entry) {
                // Dropping the first letter of "A12" leaves "12", so with pid "A" the value has to
                // be "A-12". A value from the other version, a missing pid or stray bytes break
                // the match. One fault per read is enough, hence the break.
                if (entry.value() != pid + '-' + entry.key().mid(1)) {
                    faults << pid + ": " + entry.key() + " = " + entry.value();
                    break;
                }
            }
        }
        stop = true;
        writer.join();
        // Faults may contain NUL characters, at which a C string would end. They are spelled out
        // as "\0" so that the message is printed whole.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n').replace(QChar(0), "\\0")));
        // Without a single successful switch the loop would have checked nothing, and the empty
        // list of faults would mean nothing.
        QVERIFY(read > 0);
    }

    // After a switch away from a large file the dealer keeps a small multiple of what the new
    // file needs, whatever came between: lookups (which build the extra keys' index), a
    // reader that still held the large file's data during the switch, a file in UTF-16.
    // Steps: L a large file, U the same in UTF-16, S a small one, l a lookup, h a reader that
    // holds the data until the end.
    void memoryGivenBack_data()
    {
        // Each letter is one step for the loop below. The rows differ in what happens before the
        // last switch to the small file, since that decides which buffers and indexes are there to
        // be given back.
        QTest::addColumn<QString>("steps");
        QTest::newRow("large, small") << "LS";
        QTest::newRow("large twice, small") << "LLS";
        QTest::newRow("large twice, lookups, small") << "LlLlS";
        QTest::newRow("large, lookup, small") << "LlS";
        QTest::newRow("large, lookup, small, lookup") << "LlSl";
        QTest::newRow("large, small, lookup, small") << "LSlS";
        QTest::newRow("large held by a reader, small") << "LlhS";
        QTest::newRow("UTF-16 large, lookup, small") << "UlS";
    }

    void memoryGivenBack()
    {
        QFETCH(QString, steps);
        // The lines add up to about 18.6 million bytes, and to twice that in UTF-16. That is large
        // enough to stand out clearly against the limits checked below.
        QByteArray large;
        for (int i = 0; i < 400000; ++i)
            large += "\"key" + QByteArray::number(i) + "\" = \"a value of some length "
                + QByteArray::number(i) + "\";\n";
        QVERIFY(AgentFixture::write(resources, "en", large));
        QVERIFY(AgentFixture::write(
            resources, "fr", Encodings::utf16(QString::fromUtf8(large), Encodings::LittleEndian)));
        QVERIFY(AgentFixture::write(resources, "de", "\"pid\" = \"1\";\n\"Forum\" = \"f\";\n"));

        // Measures what the small file needs by itself. The lookup and the second switch come
        // first, so that the figure includes what those steps leave behind in a dealer that never
        // saw the large file.
        EVyrMacDealer fresh(resources);
        QVERIFY(fresh.setLanguageChange("de"));
        QCOMPARE(fresh.snapshot()->valueOf(u"Forum"), QStringLiteral("f"));
        QVERIFY(fresh.setLanguageChange("de"));
        const qsizetype small = fresh.heldBytes();

        EVyrMacDealer dealer(resources);
        std::shared_ptr<const EVyrAgentData> reader;
        qsizetype largest = 0;
        // Here en stands for the large file, fr for its UTF-16 form and de for the small one. The
        // lookup's result is ignored, as only its effect on memory matters: key7 exists in the
        // large file but not in the small one.
        for (const QChar step : std::as_const(steps)) {
            if (step == 'L' || step == 'U')
                QVERIFY(dealer.setLanguageChange(step == 'L' ? "en" : "fr"));
            else if (step == 'S')
                QVERIFY(dealer.setLanguageChange("de"));
            else if (step == 'l')
                dealer.snapshot()->valueOf(u"key7");
            else if (step == 'h')
                reader = dealer.snapshot();
            // Taken after each step, because by the end of most rows the large data should be gone
            // again.
            largest = std::max(largest, dealer.heldBytes());
        }
        // Shows that the large file was really loaded and that heldBytes counts it. If it reported
        // too little, the upper limit below would be met without proving anything.
        QVERIFY2(largest > 16 * 1024 * 1024, qPrintable(QString::number(largest)));
        // The reader kept its data through the switch and lets go only now, so the measurement is
        // made with no outside holder left.
        reader.reset();
        const qsizetype held = dealer.heldBytes();
        // Three times the small file's need plus 2 MiB leaves room for spare capacity. The large
        // text alone is about 18.6 million bytes, so keeping even a quarter of it would go over
        // the limit unless the small figure were large itself.
        QVERIFY2(
            held <= 3 * small + 2 * 1024 * 1024,
            qPrintable(
                QStringLiteral("%1 bytes held, %2 for the small file alone").arg(held).arg(small)));
    }
};

// Supplies main and the application object, without which applicationDirPath has no path to give.
// The moc output is included after it because a class with Q_OBJECT that is defined in a source
// file needs its generated code in the same unit.
QTEST_MAIN(TestMacDealer)
#include "tst_evyrmacdealer.moc"
