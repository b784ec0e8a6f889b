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

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The rule as first written: read the whole file, run the expression over it, split each
// match at the double quote, compare the key with each reserved key in turn.
class LiteralDealer
{
public:
    explicit LiteralDealer(const QString &resources)
        : resources(resources)
    { }

    bool setLanguageChange(const QString &language)
    {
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
        QRegularExpression expression(QStringLiteral("\".*\" *= *\".*\";"));
        expression.setPatternOptions(QRegularExpression::MultilineOption);
        QRegularExpressionMatchIterator matches = expression.globalMatch(text);
        static const char *const linkKeys[] = {
            "InstallURL",       "UpdateURL",       "HomeURL",
            "ProductURL",       "BuyURL",          "RegisterURL",
            "GuideURL",         "HelpOnlineURL",   "CustomerServiceURL",
            "RegisterQueryURL", "OrderFaqURL",     "AccountCenterURL",
            "TermsServiceURL",  "PrivacyPolicyURL"};
        while (matches.hasNext()) {
            const QStringList parts = matches.next().captured(0).split(QLatin1Char('"'));
            if (parts.size() != 5)
                continue;
            const QString &key = parts.at(1);
            const QString &value = parts.at(3);
            if (key == QLatin1String("HasAgent")) {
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
            int type = 0;
            while (type < 14 && key != QLatin1String(linkKeys[type]))
                ++type;
            if (type < 14)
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

QTemporaryDir *workspace = nullptr;

QString writeCase(const QString &name, const QByteArray &content)
{
    const QString resources = workspace->filePath(name);
    QDir().mkpath(resources + QStringLiteral("/en.lproj"));
    QFile file(resources + QStringLiteral("/en.lproj/InfoPlist.strings"));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return resources;
}

QByteArray typicalFile()
{
    QByteArray text = "/* Partner build */\n\"CFBundleDisplayName\" = \"Sample\";\n"
                      "\"NSHumanReadableCopyright\" = \"Copyright 2026 Partner\";\n"
                      "\"HasAgent\" = \"1\";\n\"ChannelString\" = \"PartnerStore\";\n"
                      "\"MainPid\" = \"5100\";\n\"pid\" = \"5101\";\n"
                      "\"HomeString\" = \"https://partner.example.com/\";\n";
    for (const char *key :
         {"InstallURL", "UpdateURL", "HomeURL", "ProductURL", "BuyURL", "RegisterURL", "GuideURL",
          "HelpOnlineURL", "CustomerServiceURL", "RegisterQueryURL", "OrderFaqURL",
          "AccountCenterURL", "TermsServiceURL", "PrivacyPolicyURL"})
        text +=
            QByteArray("\"") + key + "\" = \"https://partner.example.com/" + key + "?src=app\";\n";
    for (int i = 0; i < 19; ++i)
        text += "\"Extra" + QByteArray::number(i) + "\" = \"https://partner.example.com/extra/"
            + QByteArray::number(i) + "\";\n";
    return text; // 40 entries
}

// Agent-file lines at any size: entries with comments between them, keys distinct.
QByteArray ordinaryFile(int size)
{
    QByteArray text = typicalFile();
    for (int i = 0; text.size() < size; ++i) {
        if (i % 10 == 0)
            text += "/* section " + QByteArray::number(i / 10) + " */\n";
        text += "\"Link" + QByteArray::number(i) + "\" = \"https://partner.example.com/links/"
            + QByteArray::number(i) + "?lang=en\";\n";
    }
    return text;
}

// Long ill-formed lines of the shape that makes the expression's backtracking grow with the
// square of the line.
QByteArray adversarialFile(int size)
{
    const QByteArray line = "\"\";" + QByteArray("\" = \"").repeated(800) + "\n";
    QByteArray text;
    while (text.size() < size)
        text += line;
    return text;
}

void readFloor(benchmark::State &state, QString resources)
{
    const QString path = resources + QStringLiteral("/en.lproj/InfoPlist.strings");
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly | QIODevice::Text);
        QTextStream stream(&file);
        QString text = stream.readAll();
        benchmark::DoNotOptimize(text.constData());
    }
}

void dealerChange(benchmark::State &state, QString resources)
{
    EVyrMacDealer dealer(resources);
    for (auto _ : state)
        benchmark::DoNotOptimize(dealer.setLanguageChange(QStringLiteral("en")));
}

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

    std::map<std::string, double> medians;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.str()] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && run.repetitions <= 1)
                medians[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }
};

struct Case
{
    std::string name;
    QString resources;
    bool adversarial;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    workspace = &dir;

    const std::vector<std::pair<std::string, int>> sizes {
        {"64KB", 64 * 1024}, {"1MB", 1024 * 1024}, {"10MB", 10 * 1024 * 1024}};
    std::vector<Case> cases {{"typical", writeCase("typical", typicalFile()), false}};
    for (const auto &size : sizes)
        cases.push_back(
            {"ordinary/" + size.first,
             writeCase(QString::fromStdString("ordinary" + size.first), ordinaryFile(size.second)),
             false});
    for (const auto &size : sizes)
        cases.push_back({"adversarial/" + size.first,
                         writeCase(QString::fromStdString("adversarial" + size.first),
                                   adversarialFile(size.second)),
                         true});

    for (const Case &c : cases) {
        benchmark::RegisterBenchmark(("read/" + c.name).c_str(), readFloor, c.resources)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("setLanguageChange/" + c.name).c_str(), dealerChange,
                                     c.resources)
            ->Unit(benchmark::kMicrosecond);
        if (!c.adversarial)
            benchmark::RegisterBenchmark(("literal/" + c.name).c_str(), literalChange, c.resources)
                ->Unit(benchmark::kMicrosecond);
    }

    // All 21 language folders, each with an agent file.
    const QString bundle = workspace->filePath("languages");
    EVyrMacDealer tables(bundle);
    for (const QString &code : tables.languageCodes()) {
        QDir().mkpath(bundle + '/' + tables.getTransitionLang(code) + ".lproj");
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
    benchmark::RegisterBenchmark("getLanguageList/21", [bundle](benchmark::State &state) {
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
    EVyrInterface *plugin = qobject_cast<EVyrInterface *>(loader.instance());
    if (plugin) {
        // The plugin reads the bundle of this program; give it the typical file there.
        const QString own =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/en.lproj");
        QDir().mkpath(own);
        QFile::remove(own + QStringLiteral("/InfoPlist.strings"));
        QFile::copy(agentBundle + QStringLiteral("/en.lproj/InfoPlist.strings"),
                    own + QStringLiteral("/InfoPlist.strings"));
        plugin->setVersion(QStringLiteral("2.5.1"));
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
        QByteArray file;
        for (int i = 0; i < count.second; ++i)
            file +=
                "\"Key" + QByteArray::number(i) + "\" = \"value " + QByteArray::number(i) + "\";\n";
        const QString resources = writeCase(QString::fromStdString("keys" + count.first), file);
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

    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    const auto time = [&collector](const std::string &name) {
        const auto it = collector.medians.find(name);
        return it == collector.medians.end() ? 0.0 : it->second;
    };
    std::printf("\nRatios (median real time; lower is faster)\n");
    std::printf("%-24s %18s %22s\n", "case", "change / read", "literal / change");
    std::vector<double> ordinaryRatios;
    int missed = 0;
    for (const Case &c : cases) {
        const double read = time("read/" + c.name);
        const double change = time("setLanguageChange/" + c.name);
        const double literal = time("literal/" + c.name);
        if (read <= 0 || change <= 0)
            continue;
        const double overFloor = change / read;
        const double speedup = literal > 0 ? literal / change : 0;
        std::string verdict;
        if (c.name == "typical") {
            const bool met = overFloor <= 2.5 && speedup >= 4;
            verdict = met ? "met (<= 2.5x floor, >= 4x literal)"
                          : "MISSED (<= 2.5x floor, >= 4x literal)";
            missed += !met;
        } else if (c.adversarial) {
            const bool met = overFloor <= 2;
            verdict = met ? "met (<= 2x floor)" : "MISSED (<= 2x floor)";
            missed += !met;
        } else {
            ordinaryRatios.push_back(overFloor);
            const bool met = speedup >= 2;
            verdict = met ? "met (>= 2x literal)" : "MISSED (>= 2x literal)";
            missed += !met;
        }
        if (literal > 0)
            std::printf("%-24s %17.2fx %21.2fx   %s\n", c.name.c_str(), overFloor, speedup,
                        verdict.c_str());
        else
            std::printf("%-24s %17.2fx %22s   %s\n", c.name.c_str(), overFloor, "-",
                        verdict.c_str());
    }
    if (!ordinaryRatios.empty()) {
        const auto [low, high] = std::minmax_element(ordinaryRatios.begin(), ordinaryRatios.end());
        const double spread = *high / *low;
        const bool met = spread <= 2;
        missed += !met;
        std::printf("%-24s %17.2fx %22s   %s\n", "ordinary 64KB..10MB", spread, "(spread)",
                    met ? "met (change/read varies <= 2x)" : "MISSED (change/read varies <= 2x)");
    }
    if (time("probe21/baseline") > 0)
        std::printf("%-24s %17.2fx   (against probing the 21 files by hand)\n", "getLanguageList",
                    time("getLanguageList/21") / time("probe21/baseline"));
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
    const double small = keys("report/200k") / keys("setLanguageChange/200k");
    const double large = keys("report/2M") / keys("setLanguageChange/2M");
    if (small > 0 && large > 0) {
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
    delete loader.instance();
    return 0;
}
