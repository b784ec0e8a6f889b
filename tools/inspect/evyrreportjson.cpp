#include "evyrreportjson.h"

#include "evyrreportwriter.h"

namespace {

// Objects and arrays, indented by four spaces a level, the separators put in as members and
// elements come.
class Json
{
public:
    explicit Json(EVyrReportWriter &out)
        : out(out)
    { }

    void open(char bracket)
    {
        out << bracket;
        first = true;
        ++depth;
    }
    void close(char bracket)
    {
        --depth;
        if (!first)
            newline();
        out << bracket;
        first = false;
    }
    /// Starts an object's member; its value follows.
    void member(QLatin1String name)
    {
        element();
        out << '"' << name << QLatin1String("\": ");
    }
    void member(QStringView name)
    {
        element();
        out.jsonString(name);
        out << QLatin1String(": ");
    }
    /// Starts an array's element.
    void element()
    {
        if (!first)
            out << ',';
        newline();
        first = false;
    }

    void value(QStringView text) { out.jsonString(text); }
    void value(bool flag) { out << (flag ? QLatin1String("true") : QLatin1String("false")); }
    void value(int number) { out << number; }

    void entries(const EVyrInspection::Entries &entries)
    {
        open('{');
        for (const auto &entry : entries) {
            member(entry.first);
            value(entry.second);
        }
        close('}');
    }
    void strings(const QStringList &list)
    {
        open('[');
        for (const QString &text : list) {
            element();
            value(text);
        }
        close(']');
    }
    void reading(QLatin1String name, const EVyrAgentLint::Reading &reading)
    {
        if (!reading.present)
            return;
        member(name);
        open('{');
        member(QLatin1String("key"));
        value(reading.key);
        member(QLatin1String("value"));
        value(reading.value);
        close('}');
    }
    void findings(const EVyrInspection::Findings &findings)
    {
        open('[');
        for (const EVyrInspection::Finding &finding : findings) {
            element();
            open('{');
            member(QLatin1String("file"));
            value(finding.file);
            member(QLatin1String("severity"));
            value(EVyrAgentLint::severityName(finding.severity));
            member(QLatin1String("code"));
            value(finding.code);
            member(QLatin1String("message"));
            value(finding.message);
            if (finding.line > 0) {
                member(QLatin1String("line"));
                value(finding.line);
            }
            reading(QLatin1String("apple"), finding.apple);
            reading(QLatin1String("module"), finding.module);
            close('}');
        }
        close(']');
    }

private:
    void newline()
    {
        out << '\n';
        out.pad(4 * depth);
    }

    EVyrReportWriter &out;
    int depth = 0;
    bool first = true;
};

} // namespace

void EVyrReportJson::write(const EVyrInspection::Report &report, EVyrReportWriter &out)
{
    Json json(out);
    json.open('{');
    json.member(QLatin1String("resources"));
    json.value(report.resources);
    json.member(QLatin1String("version"));
    json.value(report.version);
    json.member(QLatin1String("languagesPresent"));
    json.strings(report.languagesPresent);
    json.member(QLatin1String("languages"));
    json.open('[');
    for (const EVyrInspection::LanguageReport &language : report.languages) {
        json.element();
        json.open('{');
        json.member(QLatin1String("code"));
        json.value(language.code);
        json.member(QLatin1String("folder"));
        json.value(language.folder);
        json.member(QLatin1String("file"));
        json.value(language.file);
        json.member(QLatin1String("read"));
        json.value(language.read);
        json.member(QLatin1String("hasAgent"));
        json.value(language.hasAgent);
        json.member(QLatin1String("channel"));
        json.value(language.channel);
        json.member(QLatin1String("mainPid"));
        json.value(language.mainPid);
        json.member(QLatin1String("pid"));
        json.value(language.pid);
        json.member(QLatin1String("homeString"));
        json.value(language.homeString);
        json.member(QLatin1String("links"));
        json.entries(language.links);
        json.member(QLatin1String("otherLinks"));
        json.entries(language.otherLinks);
        json.member(QLatin1String("extras"));
        json.entries(language.extras);
        json.member(QLatin1String("findings"));
        json.findings(language.findings);
        if (language.hasDataCenter) {
            const EVyrInspection::DataCenterReport &center = language.dataCenter;
            json.member(QLatin1String("dataCenter"));
            json.open('{');
            json.member(QLatin1String("agentApplies"));
            json.value(center.agentApplies);
            json.member(QLatin1String("links"));
            json.entries(center.links);
            json.member(QLatin1String("otherLinks"));
            json.entries(center.otherLinks);
            json.member(QLatin1String("pid"));
            json.value(center.pid);
            json.member(QLatin1String("homeAddressForAboutShow"));
            json.value(center.homeAddressForAboutShow);
            json.close('}');
        }
        json.close('}');
    }
    json.close(']');
    json.member(QLatin1String("findings"));
    json.findings(report.findings);
    json.close('}');
    out << '\n';
}
