/*
 * Turns an inspection report into one JSON document, written to a report writer in a single walk
 * over the report. A small emitter holds just the nesting depth and a flag for the first item of a
 * level, and derives the commas, line breaks and indentation from them. It does not check the
 * structure: each open() needs its close(), and each member() must be followed by exactly one
 * value. The in-memory form runs the same walk into a buffer, so both forms give the same text.
 */
#include "evyrreportjson.h"

#include "evyragentschema.h"
#include "evyrreportwriter.h"

#include <QBuffer>

namespace {

// Objects and arrays, indented by four spaces a level, the separators put in as members and
// elements come.
class Json
{
public:
    explicit Json(EVyrReportWriter &out)
        : out(out)
    { }

    // The depth goes up here, so the first item is already indented one level deeper than the line
    // holding the bracket.
    void open(char bracket)
    {
        out << bracket;
        first = true;
        ++depth;
    }
    // The depth drops before the line break, which lines the bracket up with the line that opened
    // it. With nothing inside, first is still true and the result is a bare {} or []. Clearing
    // first afterwards marks the closed container as an item of its parent, so a single flag
    // serves all levels without a stack.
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
    // For names that come from the inspected data, such as extra keys: they go through
    // jsonString() as text values do.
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

    // The argument's type picks the JSON form. Pass text as a QString or QStringView: a plain char
    // literal would convert to bool and come out as true.
    void value(QStringView text) { out.jsonString(text); }
    void value(bool flag) { out << (flag ? QLatin1String("true") : QLatin1String("false")); }
    void value(int number) { out << number; }
    /// A member and its value.
    template<typename Value>
    void field(QLatin1String name, const Value &v)
    {
        member(name);
        value(v);
    }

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
    // The test comes before member(), because a name once written would need a value: an absent
    // reading leaves no trace, not even a null.
    void reading(QLatin1String name, const EVyrAgentLint::Reading &reading)
    {
        if (!reading.present)
            return;
        member(name);
        open('{');
        field(QLatin1String("key"), reading.key);
        field(QLatin1String("value"), reading.value);
        close('}');
    }
    void findings(const EVyrInspection::Findings &findings)
    {
        open('[');
        for (const EVyrInspection::Finding &finding : findings) {
            element();
            open('{');
            field(QLatin1String("file"), finding.file);
            field(QLatin1String("severity"), EVyrAgentLint::severityName(finding.severity));
            field(QLatin1String("code"), finding.code);
            field(QLatin1String("message"), finding.message);
            // A finding about a whole file has no positive line, and then the member is left out.
            if (finding.line > 0)
                field(QLatin1String("line"), finding.line);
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
    // True until an item is written at the current level; decides whether a comma goes before the
    // next one.
    bool first = true;
};

} // namespace

void EVyrReportJson::write(const EVyrInspection::Report &report, EVyrReportWriter &out)
{
    Json json(out);
    json.open('{');
    json.field(QLatin1String("resources"), report.resources);
    json.field(QLatin1String("version"), report.version);
    json.member(QLatin1String("languagesPresent"));
    json.strings(report.languagesPresent);
    json.member(QLatin1String("languages"));
    json.open('[');
    for (const EVyrInspection::LanguageReport &language : report.languages) {
        json.element();
        json.open('{');
        json.field(QLatin1String("code"), language.code);
        json.field(QLatin1String("folder"), language.folder);
        json.field(QLatin1String("file"), language.file);
        json.field(QLatin1String("read"), language.agent.read);
        // The names of the agent fields come from the schema's rows, so a name changed there
        // changes the document's keys for scripts too.
        json.field(EVyrAgentSchema::row(EVyrAgentField::HasAgent).name, language.agent.hasAgent);
        for (const EVyrAgentField field : EVyrAgentSchema::texts)
            json.field(EVyrAgentSchema::row(field).name, language.agent.text(field));
        json.field(QLatin1String("seal"), language.seal);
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
            json.field(QLatin1String("agentApplies"), center.agentApplies);
            json.member(QLatin1String("links"));
            json.entries(center.links);
            json.member(QLatin1String("otherLinks"));
            json.entries(center.otherLinks);
            json.field(QLatin1String("pid"), center.pid);
            json.field(QLatin1String("homeAddressForAboutShow"), center.homeAddressForAboutShow);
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

QByteArray EVyrReportJson::document(const EVyrInspection::Report &report)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EVyrReportWriter out(&buffer);
    write(report, out);
    // The flush must precede buffer.data(), or text still held by the writer would be absent from
    // the result.
    out.flush(); // into memory: it cannot fail
    return buffer.data();
}
