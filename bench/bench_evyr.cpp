// Speed of the module against baselines measured in the same run:
//  - setLanguageChange against the floor of opening the agent file and reading it with
//    QTextStream::readAll, and against the literal regular-expression parse of the same file
//    (the expression compiled on every call);
//  - the same on long ill-formed lines;
//  - getLanguageList with all 21 folders against probing the 21 files by hand;
//  - getLinkAddress of both fronts against composing the same string by hand.
// The program prints the ratios and whether each target is met; see bench/README.md.
#include "evyrdatacenter.h"
#include "evyrinterface.h"
#include "evyrmacdealer.h"

#include "benchfiles.h"
#include "evyrbytescanner.h"
#include "referenceread.h"
#include "regexoracle.h"

#ifdef EVYR_BENCH_INSPECT
#include "evyrinspection.h"
#include "evyrreportjson.h"
#endif

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchFiles;

// The rule as first written: read the whole file, run the expression over it, split each
// match at the double quote, compare the key with each reserved key in turn.
class LiteralDealer
{
public:
    // Resources is the folder that holds the *.lproj folders; setLanguageChange adds the language
    // folder and the file name to it.
    explicit LiteralDealer(const QString &resources)
        : resources(resources)
    { }

    // Returns false when the file cannot be opened, and true once it is read, whether or not any
    // line matched. The whole text is held in memory and handed to parseFileData, which fills the
    // fields.
    bool setLanguageChange(const QString &language)
    {
        // The reset comes before the open, so a language without a file does not keep the flag,
        // pids, links or extras of the one before it.
        hasAgent = false;
        mainPid = pid = homeString = QString();
        agentLinks.clear();
        agentExtras.clear();
        QFile file(QStringLiteral("%1/%2.lproj/InfoPlist.strings").arg(resources, language));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        QTextStream stream(&file);
        parseFileData(stream.readAll());
        return true;
    }

    int entries() const { return agentExtras.size() + agentLinks.size(); }

private:
    void parseFileData(const QString &text)
    {
        // Both .* are greedy, so a match runs to the last place on the line where the rest still
        // fits. Two entries on one line, as in "a" = "b"; "c" = "d"; come back as one match, not
        // two.
        QRegularExpression expression(QStringLiteral("\".*\" *= *\".*\";"));
        // A match stays within one line because the dot does not match a line break unless
        // DotMatchesEverythingOption is set. Multiline mode alters just ^ and $, which the
        // expression does not contain.
        expression.setPatternOptions(QRegularExpression::MultilineOption);
        QRegularExpressionMatchIterator matches = expression.globalMatch(text);
        while (matches.hasNext()) {
            const QStringList parts = matches.next().captured(0).split(QLatin1Char('"'));
            // Four quotes give five parts: "pid" = "5101"; splits into an empty string, pid, the
            // equals sign with its spaces, 5101 and the semicolon, hence key at 1 and value at 3.
            // A line with two entries has eight quotes and nine parts, and is passed over whole.
            if (parts.size() != 5)
                continue;
            const QString &key = parts.at(1);
            const QString &value = parts.at(3);
            if (key == QLatin1String("HasAgent")) {
                // A value other than exactly 1 leaves the flag as it was, so a later "0" does not
                // undo an earlier "1". The entry is used up either way and does not reach
                // agentExtras.
                if (value == QLatin1String("1"))
                    hasAgent = true;
                continue;
            }
            if (key == QLatin1String("ChannelString")) {
                channel = value;
                continue;
            }
            if (key == QLatin1String("MainPid")) {
                mainPid = value;
                continue;
            }
            if (key == QLatin1String("pid")) {
                pid = value;
                continue;
            }
            if (key == QLatin1String("HomeString")) {
                homeString = value;
                continue;
            }
            // A negative kind means the key is not a link key, and the entry goes to the extras
            // under its own name. QHash::insert replaces, so the last of several equal keys wins.
            const int type = ReferenceKeys::linkKindOf(key);
            if (type >= 0)
                agentLinks.insert(type, value);
            else
                agentExtras.insert(key, value);
        }
    }

    QString resources;
    bool hasAgent = false;
    QString mainPid, pid, homeString, channel;
    QHash<int, QString> agentLinks;
    QHash<QString, QString> agentExtras;
};

// Borrowed from main, which owns the directory on its stack and sets this before the first
// writeCase. The directory and the files in it go when main returns.
QTemporaryDir *workspace = nullptr;

// Makes <workspace>/<name>/en.lproj/InfoPlist.strings and returns the <name> folder, the form in
// which the dealers and the other reads take a bundle's resources. Calling it again with the same
// name replaces the file, so each case needs its own name.
QString writeCase(const QString &name, const QByteArray &content)
{
    const QString resources = workspace->filePath(name);
    QDir().mkpath(resources + QStringLiteral("/en.lproj"));
    QFile file(resources + QStringLiteral("/en.lproj/InfoPlist.strings"));
    // Opened without the Text flag so that the bytes reach the disk as given; the CR LF and UTF-16
    // cases depend on their exact bytes.
    file.open(QIODevice::WriteOnly);
    file.write(content);
    // The QFile closes as the function returns, which flushes its buffer, so the content is in the
    // file before a caller can open it.
    return resources;
}

// The least any read of the file costs: open it, learn its size, one read of its bytes into a
// buffer kept from read to read, close it.
void readBytesOnly(const QByteArray &encoded, QByteArray *buffer)
{
    // The path comes already encoded, so that no string work is counted in this baseline: just the
    // four system calls and the resize.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    ::fstat(fd, &info);
    // One byte more than the size: for a file of 4096 bytes the read asks for 4097. Since the same
    // file is read again and again, the buffer keeps its size after the first call and later calls
    // do not allocate.
    buffer->resize(int(info.st_size) + 1);
    benchmark::DoNotOptimize(::read(fd, buffer->data(), size_t(buffer->size())));
    ::close(fd);
}

// The four reads of one file, each round in an order that turns from round to round, each timed
// on its own: the bytes only, the read floor, the dealer's switch and the stream-based switch.
// Measured side by side, the ratios do not drift with the machine's load as times taken one
// after another do.
void paired(benchmark::State &state, QString resources)
{
    // The path, dealer, agent state and buffer are made ahead of the loop, so their construction
    // is in none of the four times.
    const QString path = resources + QStringLiteral("/en.lproj/InfoPlist.strings");
    const QByteArray encoded = QFile::encodeName(path);
    EVyrMacDealer dealer(resources);
    AgentState agent;
    QByteArray buffer;
    // Total seconds for each read, indexed by the case numbers of the switch below: 0 bytes, 1
    // read floor, 2 dealer, 3 stream-based switch.
    double seconds[4] = {};
    long rounds = 0;
    // The library's own time for an iteration covers all four reads together, so it says nothing
    // of any one of them. The separate totals leave through state.counters, which Collector keeps
    // and main's table is made from.
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k) {
            // Round 0 runs 0 1 2 3, round 1 runs 1 2 3 0, and so on. Over four rounds each read
            // stands once in each place, so none gains steadily from following another that has
            // just warmed the file's pages or the caches.
            const int which = int((rounds + k) % 4);
            const auto start = std::chrono::steady_clock::now();
            switch (which) {
            case 0:
                readBytesOnly(encoded, &buffer);
                break;
            // The braces end the lives of the file, stream and text before the clock is read
            // again, so closing the file and freeing the text count as part of the floor.
            case 1: {
                QFile file(path);
                file.open(QIODevice::ReadOnly | QIODevice::Text);
                QTextStream stream(&file);
                QString text = stream.readAll();
                benchmark::DoNotOptimize(text.constData());
                break;
            }
            case 2:
                benchmark::DoNotOptimize(dealer.setLanguageChange(QStringLiteral("en")));
                break;
            default:
                // The state from the round before goes in and the new one replaces it, as a switch
                // from one language to the next would do.
                agent = ReferenceRead::change(agent, path);
                benchmark::DoNotOptimize(agent.extras.size());
                break;
            }
            seconds[which] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        ++rounds;
    }
    // Turns a total in seconds into mean microseconds per round: 0.5 s over 2000 rounds gives 0.5
    // * 1e6 / 2000 = 250. The qMax keeps the divisor from being zero.
    const double perRound = 1e6 / double(qMax(1L, rounds));
    state.counters["bytes_us"] = seconds[0] * perRound;
    state.counters["read_us"] = seconds[1] * perRound;
    state.counters["change_us"] = seconds[2] * perRound;
    state.counters["stream_us"] = seconds[3] * perRound;
    // All totals cover the same number of rounds, so dividing them gives the ratio of the means
    // directly. Below 1 the dealer's switch is faster than the read it is compared with.
    state.counters["change_read"] = seconds[2] / seconds[1];
    state.counters["change_bytes"] = seconds[2] / seconds[0];
    state.counters["stream_read"] = seconds[3] / seconds[1];
}

// The module's UTF-8 decoding against Qt's (QString::fromUtf8) on the same valid bytes, side
// by side, each into a string of its own.
void decodePaired(benchmark::State &state, QByteArray bytes)
{
    QString mine;
    double seconds[2] = {};
    long rounds = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            // The two decoders swap places every round, so neither always runs on bytes the other
            // has just brought into the cache.
            const int which = int((rounds + k) % 2);
            const auto start = std::chrono::steady_clock::now();
            if (which == 0) {
                // Room for one UTF-16 unit per byte is enough: UTF-8 sequences of one, two and
                // three bytes give one unit, and four bytes give two. The second resize cuts the
                // string to the count toUtf16 returns; "é", two bytes, ends as one unit.
                mine.resize(bytes.size());
                mine.resize(int(EVyrByteScanner::toUtf16(
                    bytes.constData(), bytes.size(), reinterpret_cast<char16_t *>(mine.data()))));
                benchmark::DoNotOptimize(mine.constData());
            } else {
                // This string is made and freed inside the timed stretch, whereas mine lives on
                // from round to round.
                const QString qt = QString::fromUtf8(bytes);
                benchmark::DoNotOptimize(qt.constData());
            }
            seconds[which] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        ++rounds;
    }
    // Module's time over Qt's; main counts a value above 1 as a missed target.
    state.counters["decode_qt"] = seconds[0] / seconds[1];
}

// A plain timing of the switch by the library's own clock, with one dealer for all iterations. It
// serves the files with very many keys, where the report is compared with this read.
void dealerChange(benchmark::State &state, QString resources)
{
    EVyrMacDealer dealer(resources);
    for (auto _ : state)
        benchmark::DoNotOptimize(dealer.setLanguageChange(QStringLiteral("en")));
}

// Its median real time is set against change_us from paired to give the speed-up column, so both
// must be in microseconds.
void literalChange(benchmark::State &state, QString resources)
{
    LiteralDealer dealer(resources);
    for (auto _ : state)
        benchmark::DoNotOptimize(dealer.setLanguageChange(QStringLiteral("en")));
}

// Collects the median of every benchmark, by name.
class Collector : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal, so that a log file holds plain text.
    Collector()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    { }

    // Keyed by the run's full name, which includes suffixes the library adds for fixed options,
    // such as a minimum time. The value is in the unit the benchmark was registered with, so two
    // entries may be divided only when their units agree.
    std::map<std::string, double> medians;
    // User counters by run name, then by counter name; filled for the same runs as medians.
    std::map<std::string, std::map<std::string, double>> counters;

    // The library calls this with each batch of finished runs. The base class prints its table
    // first, then the figures needed for main's summary are picked out.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // A failed run leaves no entry, so the summary sees it as not measured.
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // With repetitions the library delivers the single runs and then aggregates, of which
            // just the median is kept. Without them no aggregate comes, and the one run stands for
            // its own median.
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                medians[run.run_name.str()] = run.GetAdjustedRealTime();
                for (const auto &counter : run.counters)
                    counters[run.run_name.str()][counter.first] = counter.second.value;
            }
        }
    }
};

// One agent file on disk with the limits it is held to. The name is used both in the benchmark
// names and to find the results again after the run.
struct Case
{
    std::string name;
    QString resources;
    // Keeps the literal rule off this file, where its backtracking grows with the square of the
    // line.
    bool adversarial;
    double target; // the most setLanguageChange may take, as a multiple of its baseline
    // For the typical files this is the exact length; for the sized ones it is the size asked for,
    // which the file may exceed. It is the divisor of the time per byte.
    double size; // bytes
    bool overBytes = false; // the baseline: the bytes-only read, not the read floor
};

// With --loop=CASE:change|bytes:COUNT the program makes COUNT language switches (or bytes-only
// reads) of one case's file and nothing else, for strace -c or perf; see bench_syscalls.sh.
int runLoop(const std::string &loop, const std::vector<Case> &cases)
{
    // For example, ordinary/1MB:change:1000 makes 1000 switches on that case. Case names contain
    // slashes but no colon, so the first two colons mark the parts. With no colon, first + 1 wraps
    // to 0, the second search also fails, and the check below returns 2.
    const size_t first = loop.find(':');
    const size_t second = loop.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return 2;
    const std::string name = loop.substr(0, first);
    const std::string kind = loop.substr(first + 1, second - first - 1);
    const long count = std::stol(loop.substr(second + 1));
    for (const Case &c : cases) {
        if (c.name != name)
            continue;
        // The dealer, path, buffer and language are prepared before the loop, so what repeats
        // COUNT times is the read itself and a system-call count divides evenly by COUNT.
        EVyrMacDealer dealer(c.resources);
        const QByteArray encoded =
            QFile::encodeName(c.resources + QStringLiteral("/en.lproj/InfoPlist.strings"));
        QByteArray buffer;
        const QString language = QStringLiteral("en");
        for (long i = 0; i < count; ++i) {
            // Any kind other than bytes runs the switch.
            if (kind == "bytes")
                readBytesOnly(encoded, &buffer);
            else
                benchmark::DoNotOptimize(dealer.setLanguageChange(language));
        }
        return 0;
    }
    std::fprintf(stderr, "no case %s\n", name.c_str());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before applicationDirPath is asked for below.
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Must be set before the list of cases is built, since each writeCase call uses it.
    workspace = &dir;

    const std::vector<std::pair<std::string, int>> sizes {
        {"64KB", 64 * 1024}, {"1MB", 1024 * 1024}, {"10MB", 10 * 1024 * 1024}};
    // A typical file's switch is held against the bytes-only read: its system calls are most
    // of either.
    std::vector<Case> cases {{"typical", writeCase("typical", typicalFile()), false, 1.25,
                              double(typicalFile().size()), true}};
    for (const QString &language : scriptLanguages()) {
        const QByteArray file = scriptTypicalFile(language);
        cases.push_back({"typical-" + language.toStdString(),
                         writeCase("typical-" + language, file), false, 1.25, double(file.size()),
                         true});
    }
    // Matched by index to sizes: 0.8 for 64KB, 1.0 for 1MB and 0.5 for 10MB. A size added there
    // needs a target here.
    const double ordinaryTargets[] = {0.8, 1.0, 0.5};
    for (size_t i = 0; i < sizes.size(); ++i)
        cases.push_back({"ordinary/" + sizes[i].first,
                         writeCase(QString::fromStdString("ordinary" + sizes[i].first),
                                   ordinaryFile(sizes[i].second)),
                         false, ordinaryTargets[i], double(sizes[i].second)});
    for (const auto &size : sizes)
        cases.push_back({"adversarial/" + size.first,
                         writeCase(QString::fromStdString("adversarial" + size.first),
                                   adversarialFile(size.second)),
                         true, 0.35, double(size.second)});
    const int megabyte = 1024 * 1024;
    cases.push_back({"crlf/1MB", writeCase("crlf", crLfFile(megabyte)), false, 0.6, megabyte});
    cases.push_back(
        {"nonascii/1MB", writeCase("nonascii", nonAsciiFile(megabyte)), false, 1.0, megabyte});
    cases.push_back({"dense/1MB", writeCase("dense", denseFile(megabyte)), false, 1.0, megabyte});
    // utf16File takes an ordinary file of half the size and writes two bytes per character, so
    // this file too comes to about 1 MB.
    cases.push_back({"utf16/1MB", writeCase("utf16", utf16File(megabyte)), false, 1.2, megabyte});
    // A file changed of late is read twice (it may be being written): the files are left to
    // rest first, as the files of an installed application are.
    QThread::msleep(EVyrSafeFile::recentChangeMilliseconds + 200);
    // Looked for after the files are written and rested but before anything is registered, so a
    // loop run has the same files as a measured one and no benchmark output.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // rfind at position 0 tests whether the argument starts with the option, whose seven
        // characters substr(7) then drops.
        if (argument.rfind("--loop=", 0) == 0)
            return runLoop(argument.substr(7), cases);
    }

    for (const Case &c : cases) {
        benchmark::RegisterBenchmark(("pair/" + c.name).c_str(), paired, c.resources)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.5);
        // True for the three ordinary sizes. With the check for "typical" below, the literal rule
        // runs on four files and not on the typical files in other scripts.
        const bool literalOk = !c.adversarial && c.name.rfind("ordinary", 0) != std::string::npos;
        if (c.name == "typical" || literalOk)
            benchmark::RegisterBenchmark(("literal/" + c.name).c_str(), literalChange, c.resources)
                ->Unit(benchmark::kMicrosecond);
    }

    // Decoding, against Qt's codec.
    const std::vector<std::pair<std::string, QByteArray>> decodes {
        {"typical-ja", scriptTypicalFile(QStringLiteral("ja"))},
        {"typical-ko", scriptTypicalFile(QStringLiteral("ko"))},
        {"dense/1MB", denseFile(megabyte)}};
    // The names get a minimum-time suffix from MinTime, so the summary finds them by prefix.
    for (const auto &decode : decodes)
        benchmark::RegisterBenchmark(("decode/" + decode.first).c_str(), decodePaired,
                                     decode.second)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.2);

    // All 21 language folders, each with an agent file.
    const QString bundle = workspace->filePath("languages");
    // The benchmarks below hold this by reference and run much later, in RunSpecifiedBenchmarks,
    // so it has to live in main's scope; the same holds for center.
    EVyrMacDealer tables(bundle);
    for (const QString &code : tables.languageCodes()) {
        // The folder comes first because opening a QFile for writing does not create missing
        // directories.
        QDir().mkpath(bundle + '/' + tables.getTransitionLang(code) + ".lproj");
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement. Being there is enough, as these benchmarks open or probe the files
        // without parsing them.
        QFile(tables.agentFilePath(code)).open(QIODevice::WriteOnly);
    }
    benchmark::RegisterBenchmark("probe21/baseline", [&tables](benchmark::State &state) {
        const QStringList codes = tables.languageCodes();
        for (auto _ : state) {
            QStringList present;
            for (const QString &code : codes) {
                QFile file(tables.agentFilePath(code));
                if (file.open(QIODevice::ReadOnly | QIODevice::Text))
                    present.append(code);
            }
            benchmark::DoNotOptimize(present);
        }
    })->Unit(benchmark::kMicrosecond);
    // getLanguageList as it was: each path made and encoded anew, then probed.
    benchmark::RegisterBenchmark("probe21/paths", [&tables](benchmark::State &state) {
        // The codes are fetched outside the timing, while agentFilePath is called inside it for
        // every code, since making the path is part of the cost compared here.
        const QStringList codes = tables.languageCodes();
        for (auto _ : state) {
            QStringList present;
            for (const QString &code : codes) {
                if (EVyrSafeFile::probe(tables.agentFilePath(code)).ok())
                    present.append(code);
            }
            benchmark::DoNotOptimize(present);
        }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("getLanguageList/21", [bundle](benchmark::State &state) {
        // Built once before the loop, so what the dealer prepares in its constructor is not
        // charged to the calls.
        EVyrMacDealer dealer(bundle);
        for (auto _ : state) {
            QStringList list = dealer.getLanguageList();
            benchmark::DoNotOptimize(list);
        }
    })->Unit(benchmark::kMicrosecond);

    // getLinkAddress of both fronts, against composing the same answer by hand.
    const QString agentBundle = cases.front().resources;
    benchmark::RegisterBenchmark("link/baseline", [](benchmark::State &state) {
        const QString address = QStringLiteral("https://partner.example.com/BuyURL?src=app");
        const QString version = QStringLiteral("2.5.1");
        for (auto _ : state) {
            QString link = address + QLatin1String("&v=") + version;
            benchmark::DoNotOptimize(link.constData());
        }
    });
    QPluginLoader loader(QStringLiteral(EVYR_PLUGIN_FILE));
    // Null when the plugin cannot be loaded or does not implement the interface; link/plugin is
    // then not registered.
    EVyrInterface *plugin = qobject_cast<EVyrInterface *>(loader.instance());
    if (plugin) {
        // The plugin reads the bundle of this program; give it the typical file there.
        const QString own =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/en.lproj");
        QDir().mkpath(own);
        // QFile::copy does not overwrite, so a file left by an earlier run has to go first.
        QFile::remove(own + QStringLiteral("/InfoPlist.strings"));
        QFile::copy(agentBundle + QStringLiteral("/en.lproj/InfoPlist.strings"),
                    own + QStringLiteral("/InfoPlist.strings"));
        plugin->setVersion(QStringLiteral("2.5.1"));
        // Makes the plugin read the file just copied, so it must follow the copy and come before
        // the benchmark runs.
        plugin->setLanguageChange(QStringLiteral("en"));
        benchmark::RegisterBenchmark("link/plugin", [plugin](benchmark::State &state) {
            for (auto _ : state) {
                QString link = plugin->getLinkAddress(EVyrInterface::LinkBuy, QString());
                benchmark::DoNotOptimize(link.constData());
            }
        });
    }
    EVyrDataCenter center(agentBundle);
    center.initData({{QStringLiteral("VYR_Link_Address"), QStringLiteral("https://go.example.com")},
                     {QStringLiteral("ShortVersion"), QStringLiteral("2.5")},
                     {QStringLiteral("Language2Pid_ConversionTable"),
                      QVariantMap {{QStringLiteral("fr"), 101}}}});
    center.setLanguageChange(QStringLiteral("fr")); // no agent file: redirect links
    benchmark::RegisterBenchmark("link/datacenter", [&center](benchmark::State &state) {
        for (auto _ : state) {
            QString link = center.getLinkAddress(EVyrInterface::LinkBuy, QString());
            benchmark::DoNotOptimize(link.constData());
        }
    });

#ifdef EVYR_BENCH_INSPECT
    // evyr-inspect's whole report (JSON included) on files of 200,000 and 2,000,000 extra keys,
    // against the module's own read of the same file.
    const std::vector<std::pair<std::string, int>> keyCounts {{"200k", 200000}, {"2M", 2000000}};
    for (const auto &count : keyCounts) {
        // Lines of the form "Key7" = "value 7"; with every key distinct, so the number of stored
        // extras equals the count.
        QByteArray file;
        for (int i = 0; i < count.second; ++i)
            file +=
                "\"Key" + QByteArray::number(i) + "\" = \"value " + QByteArray::number(i) + "\";\n";
        const QString resources = writeCase(QString::fromStdString("keys" + count.first), file);
        // One iteration, three repetitions: the kept figure is the median of three single runs.
        // Both numbers become part of the run's name, which the keys lookup near the end spells
        // out, so they must change together.
        benchmark::RegisterBenchmark(("keys/setLanguageChange/" + count.first).c_str(),
                                     dealerChange, resources)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3);
        // The report written as JSON into memory, as the tool writes it to its output.
        const auto report = [resources](benchmark::State &state) {
            for (auto _ : state) {
                EVyrInspection::Options options;
                options.languages = QStringList {QStringLiteral("en")};
                const QByteArray json =
                    EVyrReportJson::document(EVyrInspection::inspect(resources, options));
                benchmark::DoNotOptimize(json.constData());
            }
        };
        benchmark::RegisterBenchmark(("keys/report/" + count.first).c_str(), report)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3);
    }
#endif

    // Takes the library's own options, such as a filter, from the command line. A filter can leave
    // out any benchmark, which is why the summary checks for absent results.
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    // Gives 0 for a name without a result; callers use that to tell whether a benchmark ran.
    const auto time = [&collector](const std::string &name) {
        const auto it = collector.medians.find(name);
        return it == collector.medians.end() ? 0.0 : it->second;
    };
    std::printf("\nRatios (median real time; lower is faster)\n");
    std::printf("%-18s %10s %10s %10s %10s %9s %9s %9s %9s %9s\n", "case", "bytes", "read",
                "change", "stream", "ch/read", "target", "ch/bytes", "st/read", "lit/ch");
    int missed = 0;
    std::map<std::string, double> changePerByte;
    for (const Case &c : cases) {
        // (The run's name carries its minimum time.)
        const auto found = collector.counters.lower_bound("pair/" + c.name + "/");
        // rfind gives 0 when the name starts with the prefix, so a nonzero result means
        // lower_bound stopped at some other benchmark.
        if (found == collector.counters.end() || found->first.rfind("pair/" + c.name + "/", 0)) {
            std::printf("%-18s not measured   MISSED\n", c.name.c_str());
            ++missed;
            continue;
        }
        std::map<std::string, double> counter = found->second;
        const double overFloor = counter["change_read"];
        const double literal = time("literal/" + c.name);
        const double speedup = literal > 0 ? literal / counter["change_us"] : 0;
        bool met = (c.overBytes ? counter["change_bytes"] : overFloor) <= c.target;
        // The typical file needs the literal comparison: without it speedup is 0 and the target is
        // missed. The ordinary files are held to their factor of 2 just when the literal rule was
        // measured.
        if (c.name == "typical")
            met = met && speedup >= 4;
        else if (literal > 0)
            met = met && speedup >= 2;
        missed += !met;
        char literalText[32] = "-";
        if (literal > 0)
            std::snprintf(literalText, sizeof literalText, "%.1fx", speedup);
        std::printf("%-18s %10.1f %10.1f %10.1f %10.1f %8.2fx %7.2fx%c %8.2fx %8.2fx %9s   %s\n",
                    c.name.c_str(), counter["bytes_us"], counter["read_us"], counter["change_us"],
                    counter["stream_us"], overFloor, c.target, c.overBytes ? 'b' : 'r',
                    counter["change_bytes"], counter["stream_read"], literalText,
                    met ? "met" : "MISSED");
        changePerByte[c.name] = counter["change_us"] / c.size;
    }
    std::printf("(times in microseconds, side by side; a target is the most ch/read (r) or "
                "ch/bytes (b) may be; lit/ch: the literal rule's time over the switch's, at least "
                "4x on the typical file and 2x on ordinary ones)\n");
    if (changePerByte.count("ordinary/64KB") && changePerByte.count("ordinary/10MB")) {
        // Compares microseconds per byte. If 64KB takes 20 and 10MB takes 3200, both time and size
        // grow 160 times and the spread is 1; a quadratic cost would make it about 160.
        const double spread = changePerByte["ordinary/10MB"] / changePerByte["ordinary/64KB"];
        const bool met = spread <= 2 && spread >= 0.5;
        missed += !met;
        std::printf("%-24s %17.2fx %22s   %s\n", "ordinary 10MB / 64KB", spread, "(time per byte)",
                    met ? "met (linear: within 2x)" : "MISSED (linear: within 2x)");
    }
    // A decode that was filtered out is skipped without counting as missed, unlike a case in the
    // table above.
    for (const auto &decode : decodes) {
        const auto found = collector.counters.lower_bound("decode/" + decode.first + "/");
        if (found == collector.counters.end()
            || found->first.rfind("decode/" + decode.first + "/", 0))
            continue;
        const double ratio = found->second.at("decode_qt");
        missed += ratio > 1.0;
        std::printf("%-24s %17.2fx   (UTF-8 decoding against QString::fromUtf8) %s\n",
                    ("decode " + decode.first).c_str(), ratio,
                    ratio <= 1.0 ? "met (<= 1x)" : "MISSED (<= 1x)");
    }
    if (time("probe21/baseline") > 0) {
        std::printf("%-24s %17.2fx   (against probing the 21 files by hand)\n", "getLanguageList",
                    time("getLanguageList/21") / time("probe21/baseline"));
        // This ratio has a target; the one against the hand-made probe is printed for information.
        const double overPaths = time("getLanguageList/21") / time("probe21/paths");
        std::printf("%-24s %17.2fx   (against making and probing each path anew) %s\n",
                    "getLanguageList", overPaths,
                    overPaths <= 1.0 ? "met (<= 1x)" : "MISSED (<= 1x)");
        missed += overPaths > 1.0;
    }
    // The link ratios have no target and do not change missed.
    if (time("link/baseline") > 0) {
        std::printf("%-24s %17.2fx   (against composing the link by hand)\n",
                    "getLinkAddress plugin", time("link/plugin") / time("link/baseline"));
        std::printf("%-24s %17.2fx   (against composing the link by hand)\n",
                    "getLinkAddress datacenter", time("link/datacenter") / time("link/baseline"));
    }
#ifdef EVYR_BENCH_INSPECT
    // (Their runs are named with the fixed iteration and repetition counts.)
    const auto keys = [&time](const std::string &name) {
        return time("keys/" + name + "/iterations:1/repeats:3");
    };
    // Each report is divided by the module's read of the same file. A report whose work grows in
    // step with the read keeps the ratio steady: with 3.0 at 200k keys, up to 4.5 is accepted at
    // 2M.
    const double small = keys("report/200k") / keys("setLanguageChange/200k");
    const double large = keys("report/2M") / keys("setLanguageChange/2M");
    // When none of these runs took place both ratios are 0 / 0, a NaN, which fails the
    // comparisons, and the block is skipped.
    if (small > 0 && large > 0) {
        // These benchmarks are registered in milliseconds, hence the division by 1000.
        const double seconds = keys("report/2M") / 1000;
        std::printf("%-24s %17.2fx   (200k keys: %.2fx) %s\n", "report / read, 2M keys", large,
                    small,
                    large <= 1.5 * small ? "met (linear: 2M within 1.5x of 200k)"
                                         : "MISSED (linear: 2M within 1.5x of 200k)");
        missed += large > 1.5 * small;
        std::printf("%-24s %17.2fs   %s\n", "report, 2M keys", seconds,
                    seconds <= 5 ? "met (<= 5 s)" : "MISSED (<= 5 s)");
        missed += seconds > 5;
    }
#endif
    std::printf("\n%s\n", missed ? "Some targets were missed." : "All targets met.");
    // QPluginLoader does not delete the root object itself. This waits until after the run because
    // link/plugin calls through the same object.
    delete loader.instance();
    // Missed targets show in the printed text and not in the exit status.
    return 0;
}
