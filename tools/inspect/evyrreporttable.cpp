/*
 * Writes an inspection report as text, either as aligned tables for each language with the
 * bundle's findings at the end, or as one line per finding in the style of gcc's messages. A table
 * first collects its cells, since a column's width is known only once the last row is in, and pads
 * them in a second pass. Paths, keys, values and messages are escaped for the terminal before they
 * are measured, so the widths match what is printed. The dealer's and the data center's links are
 * merged into one table by key, which relies on both lists being sorted alike.
 */
#include "evyrreporttable.h"

#include "evyragentschema.h"
#include "evyrreportwriter.h"
#include "evyrterminaltext.h"

#include <QVector>

#include <algorithm>
#include <initializer_list>

namespace {

using Entries = EVyrInspection::Entries;

// Stands for an empty text as well as for a side that has no answer for a key.
const QString none = QStringLiteral("-");

// The result is ready for a Cell, whose text is escaped already; escaping it again could alter it.
QString orNone(const QString &text)
{
    return text.isEmpty() ? none : EVyrTerminalText::escaped(text);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// Whether a terminal gives the character two columns, as it does for East Asian wide characters
// and many emoji. It takes a whole code point, not a UTF-16 unit, since some ranges lie above
// 0xFFFF. U+4E2D is wide, while the halfwidth katakana U+FF71 falls between two ranges and stays
// narrow.
bool isWide(uint c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E)
        || (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F)
        || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// What a cell shows around its text.
enum class Frame : quint8 { None, Quotes, LinkOther };

// The constructor is left implicit so that plain strings can stand in the brace lists given to
// Table::add().
struct Cell
{
    Cell(const QString &text, Frame frame = Frame::None)
        : text(text)
        , frame(frame)
    { }

    QString text; ///< escaped already
    Frame frame;
};

} // namespace

// The macro specializes a Qt template, so it has to stand at global scope, outside the unnamed
// namespace, and before the first QVector<Cell> is used. It lets the vector move cells as raw
// memory when it grows.
Q_DECLARE_TYPEINFO(Cell, Q_MOVABLE_TYPE);

namespace {

// Rows of cells, each column as wide as its widest cell on the screen. The cells are kept in
// one flat list, each measured once and framed only as it is written: a table may have
// millions of rows.
class Table
{
public:
    explicit Table(int columns)
        : widths(columns, 0)
    { }

    // Only sets capacity aside: a table may still take more rows than this.
    void reserve(int rows)
    {
        cells.reserve(rows * widths.size());
        cellWidths.reserve(rows * widths.size());
    }

    // A row must have exactly as many cells as the table has columns. One more would index past
    // widths, and one fewer would shift the rows after it, since write() works out the column from
    // the cell's position alone.
    void add(std::initializer_list<Cell> row)
    {
        int column = 0;
        for (const Cell &cell : row) {
            // The frame counts towards the width: the text ab takes 4 columns in quotes and 12
            // after "LinkOther ".
            const int width = EVyrReportTable::displayWidth(cell.text) + frameWidth(cell.frame);
            widths[column] = std::max(widths[column], width);
            cells.append(cell);
            cellWidths.append(width);
            ++column;
        }
    }

    // Pads each cell to its column's width plus two spaces: in a column 9 wide, a cell of 3 is
    // followed by 8 spaces. The last column gets a line break instead, so the table adds no
    // trailing spaces.
    void write(EVyrReportWriter &out, QLatin1String indent) const
    {
        const int columns = widths.size();
        for (int i = 0; i < cells.size(); ++i) {
            const int column = i % columns;
            const Cell &cell = cells.at(i);
            if (column == 0)
                out << indent;
            if (cell.frame == Frame::Quotes)
                out << '"' << QStringView(cell.text) << '"';
            else if (cell.frame == Frame::LinkOther)
                out << QLatin1String("LinkOther ") << QStringView(cell.text);
            else
                out << QStringView(cell.text);
            if (column + 1 < columns)
                out.pad(widths.at(column) + 2 - cellWidths.at(i));
            else
                out << '\n';
        }
    }

private:
    // Must agree with what write() puts around the text, or the columns no longer line up: two
    // quotes, or the ten characters of "LinkOther ".
    static int frameWidth(Frame frame)
    {
        return frame == Frame::Quotes ? 2 : frame == Frame::LinkOther ? 10 : 0;
    }

    QVector<int> widths;
    QVector<Cell> cells;
    QVector<int> cellWidths;
};

// Prints where as it is given, so the caller has to escape a path first; the message is escaped
// here.
void writeFinding(EVyrReportWriter &out, const EVyrInspection::Finding &finding,
                  const QString &where, QLatin1String indent)
{
    out << indent << QStringView(where) << QLatin1String(": ")
        << QStringView(EVyrAgentLint::severityName(finding.severity)) << QLatin1String(": ")
        << QStringView(EVyrTerminalText::escaped(finding.message)) << QLatin1String(" [")
        << QStringView(finding.code) << QLatin1String("]\n");
}

void writeLanguage(EVyrReportWriter &out, const EVyrInspection::LanguageReport &language)
{
    const EVyrInspection::DataCenterReport &center = language.dataCenter;
    const bool withCenter = language.hasDataCenter;

    out << '\n'
        << QStringView(language.code) << QLatin1String("  (")
        << QStringView(EVyrTerminalText::escaped(language.file)) << QLatin1String(")\n");
    Table fields(2);
    fields.add({QStringLiteral("agent file read"), yesNo(language.agent.read)});
    fields.add({QString(EVyrAgentSchema::row(EVyrAgentField::HasAgent).label),
                yesNo(language.agent.hasAgent)});
    for (const EVyrAgentField field : EVyrAgentSchema::texts)
        fields.add(
            {QString(EVyrAgentSchema::row(field).label), orNone(language.agent.text(field))});
    fields.add({QStringLiteral("seal"), language.seal});
    fields.write(out, QLatin1String("  "));

    // The link kinds in their enumeration order, then LinkOther for every key that the
    // dealer or the data center answers for (both lists are sorted by key).
    Table links(withCenter ? 3 : 2);
    // The extra row is the heading. Keys that only the data center answers for are not counted,
    // and the table grows for them.
    links.reserve(language.links.size() + language.otherLinks.size() + 1);
    if (withCenter)
        links.add(
            {QStringLiteral("link kind"), QStringLiteral("dealer"), QStringLiteral("data center")});
    else
        links.add({QStringLiteral("link kind"), QStringLiteral("dealer")});
    // Both lists follow the schema's order of link kinds, so one index means the same kind in
    // each. value(i) gives an empty pair past the end, which shows as a dash.
    for (int i = 0; i < language.links.size(); ++i) {
        const auto &link = language.links.at(i);
        if (withCenter)
            links.add({link.first, orNone(link.second), orNone(center.links.value(i).second)});
        else
            links.add({link.first, orNone(link.second)});
    }
    const Entries &dealerOther = language.otherLinks;
    // Without a data center this is empty, and the merge below simply walks the dealer's keys.
    const Entries centerOther = withCenter ? center.otherLinks : Entries();
    auto dealer = dealerOther.cbegin();
    auto fromCenter = centerOther.cbegin();
    // Merges the two sorted lists, one row for each key. Each pass takes the smaller key, or both
    // sides when the keys are equal, so at least one iterator moves on. With a and c from the
    // dealer and b and c from the data center, the rows are a with a dash for the data center, b
    // with a dash for the dealer, and c with both addresses.
    while (dealer != dealerOther.cend() || fromCenter != centerOther.cend()) {
        const bool dealerHas = dealer != dealerOther.cend()
            && (fromCenter == centerOther.cend() || !(fromCenter->first < dealer->first));
        const bool centerHas = fromCenter != centerOther.cend()
            && (dealer == dealerOther.cend() || !(dealer->first < fromCenter->first));
        // Refers to the entry itself, not to the iterator, so it is not affected when the
        // iterators advance below.
        const QString &key = dealerHas ? dealer->first : fromCenter->first;
        const Cell kind(EVyrTerminalText::escaped(key), Frame::LinkOther);
        // The iterator advances only when its side holds this key; otherwise it waits for a later
        // row.
        const QString dealerAddress = dealerHas ? orNone((dealer++)->second) : none;
        if (withCenter)
            links.add({kind, dealerAddress, centerHas ? orNone((fromCenter++)->second) : none});
        else
            links.add({kind, dealerAddress});
    }
    out << '\n';
    links.write(out, QLatin1String("  "));

    if (!language.extras.isEmpty()) {
        out << QLatin1String("\n  extra keys\n");
        Table extras(2);
        extras.reserve(language.extras.size());
        // The quotes make an empty value, or spaces at either end, visible.
        for (const auto &entry : language.extras)
            extras.add({{EVyrTerminalText::escaped(entry.first), Frame::Quotes},
                        {EVyrTerminalText::escaped(entry.second), Frame::Quotes}});
        extras.write(out, QLatin1String("    "));
    }
    if (withCenter) {
        Table answers(2);
        answers.add({QStringLiteral("data center: agent applies"), yesNo(center.agentApplies)});
        answers.add({QStringLiteral("data center: product id"), orNone(center.pid)});
        answers.add(
            {QStringLiteral("data center: About address"), orNone(center.homeAddressForAboutShow)});
        out << '\n';
        answers.write(out, QLatin1String("  "));
    }
    if (!language.findings.isEmpty()) {
        out << QLatin1String("\n  findings\n");
        // The heading has already named the file, so a finding gives just its line, or the word
        // file when it has none, as for a broken seal.
        for (const EVyrInspection::Finding &finding : language.findings)
            writeFinding(out, finding,
                         finding.line > 0 ? QLatin1String("line ") + QString::number(finding.line)
                                          : QStringLiteral("file"),
                         QLatin1String("    "));
    }
}

} // namespace

void EVyrReportTable::write(const EVyrInspection::Report &report, EVyrReportWriter &out)
{
    out << QLatin1String("Resources:          ")
        << QStringView(EVyrTerminalText::escaped(report.resources))
        << QLatin1String("\nVersion:            ") << QStringView(orNone(report.version))
        << QLatin1String("\nLanguages present:  ")
        << QStringView(report.languagesPresent.isEmpty()
                           ? none
                           : report.languagesPresent.join(QLatin1String(", ")))
        << '\n';
    for (const EVyrInspection::LanguageReport &language : report.languages)
        writeLanguage(out, language);
    if (!report.findings.isEmpty()) {
        out << QLatin1String("\nBundle findings\n");
        // These findings concern different folders and files, so each line starts with its own
        // path.
        for (const EVyrInspection::Finding &finding : report.findings)
            writeFinding(out, finding, EVyrTerminalText::escaped(finding.file),
                         QLatin1String("  "));
    }
}

void EVyrReportTable::writeGcc(const EVyrInspection::Report &report, EVyrReportWriter &out)
{
    for (const EVyrInspection::Finding &finding : report.allFindings()) {
        out << QStringView(EVyrTerminalText::locationPath(finding.file));
        if (finding.line > 0)
            out << ':' << finding.line;
        out << QLatin1String(": ") << QStringView(EVyrAgentLint::severityName(finding.severity))
            << QLatin1String(": ") << QStringView(EVyrTerminalText::escaped(finding.message))
            << QLatin1String(" [") << QStringView(finding.code) << QLatin1String("]\n");
    }
}

// Counts terminal columns, not characters, so that padding also lines up for text in other
// scripts.
int EVyrReportTable::displayWidth(QStringView text)
{
    // Below U+0300 (where the combining marks begin) every character is one column wide.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; }))
        return int(text.size());
    int width = 0;
    // Joins surrogate pairs into single code points, so an emoji is measured once and not as two
    // halves.
    const QVector<uint> points = text.toUcs4();
    for (const uint c : points) {
        const QChar::Category category = QChar::category(c);
        // Combining marks and the zero-width space take no column of their own: e followed by
        // U+0301 measures 1.
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || c == 0x200B)
            continue;
        // Two ideographs such as U+4E2D and U+6587 add up to 4.
        width += isWide(c) ? 2 : 1;
    }
    return width;
}
