/*
 * Turns a tool's table of options into a Qt parser and answers questions about the command line by
 * option id. The constructor fills the parser and m_options in table order, so an id indexes both;
 * parse() has to run before options are asked for, while format() also works after it failed.
 * Command names become bits, which misplaced() tests and scoped() writes into the help. helpText()
 * puts the tool's own sections after Qt's text.
 */
#include "evyrcommandline.h"

#include "evyrterminaltext.h"
#include "evyrversion.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// "  HEADING\n      text...\n": continuation lines of the heading too are indented as text.
QString entry(const QString &heading, const QString &text)
{
    const QString indent = QStringLiteral("      ");
    QString out = QLatin1String("  ")
        + QString(heading).replace(QLatin1Char('\n'), QLatin1Char('\n') + indent)
        + QLatin1Char('\n');
    if (!text.isEmpty())
        out += indent + QString(text).replace(QLatin1Char('\n'), QLatin1Char('\n') + indent)
            + QLatin1Char('\n');
    return out;
}

} // namespace

// m_parser is declared before m_help and m_version, so it exists when their initializers add
// options to it.
EVyrCommandLine::EVyrCommandLine(const Tool &tool)
    : m_tool(tool)
    , m_help(m_parser.addHelpOption())
    , m_version(m_parser.addVersionOption())
{
    QCoreApplication::setApplicationName(QString::fromLatin1(tool.name));
    QCoreApplication::setApplicationVersion(version());
    m_parser.setApplicationDescription(tool.help.description);
    // Appended in table order without skipping any, as isSet() and value() use the table's index
    // on m_options.
    for (const Option &option : tool.options) {
        QCommandLineOption parsed(QString::fromLatin1(option.name), scoped(option));
        if (option.valueName)
            parsed.setValueName(QString::fromLatin1(option.valueName));
        if (!option.defaultValue.isEmpty())
            parsed.setDefaultValue(option.defaultValue);
        m_options.append(parsed);
    }
    m_parser.addOptions(QList<QCommandLineOption>(m_options.cbegin(), m_options.cend()));
    for (const auto &positional : tool.help.positionals)
        m_parser.addPositionalArgument(positional.first, positional.second);
}

QString EVyrCommandLine::version()
{
    return QStringLiteral(EVYR_VERSION);
}

EVyrCommandLine::Format EVyrCommandLine::formatNamed(const QString &name)
{
    if (name == QLatin1String("text") || name == QLatin1String("table"))
        return Text;
    if (name == QLatin1String("json"))
        return Json;
    if (name == QLatin1String("gcc"))
        return Gcc;
    return UnknownFormat;
}

// The parser's parse() reports an error by returning false, where its process() would end the
// program; the caller can thus choose how to show errorText().
bool EVyrCommandLine::parse(const QStringList &arguments)
{
    m_parsed = m_parser.parse(arguments);
    return m_parsed;
}

QString EVyrCommandLine::optionName(int option) const
{
    return QLatin1String("--") + QLatin1String(m_tool.options.at(option).name);
}

// addHelpOption() returns only the --help option, so --help-all has to be asked for by name.
bool EVyrCommandLine::helpAsked() const
{
    return m_parser.isSet(m_help) || m_parser.isSet(QStringLiteral("help-all"));
}

QString EVyrCommandLine::helpText() const
{
    return m_parser.helpText() + sections();
}

// After a failed parse the arguments are scanned by hand, from 1 to pass over the program's name
// and up to a "--". For "--format json --bogus" this still gives "json"; a later "--format=gcc"
// would win over it.
QString EVyrCommandLine::format(const QStringList &arguments) const
{
    if (m_parsed)
        return value(m_tool.formatOption);
    const QString name = optionName(m_tool.formatOption);
    const QString joined = name + QLatin1Char('=');
    QString format = m_tool.options.at(m_tool.formatOption).defaultValue;
    for (int i = 1; i < arguments.size() && arguments.at(i) != QLatin1String("--"); ++i) {
        // Stepping over the value keeps it from being read as an option itself. A last "--format"
        // with no value changes nothing.
        if (arguments.at(i) == name && i + 1 < arguments.size())
            format = arguments.at(++i);
        else if (arguments.at(i).startsWith(joined))
            format = arguments.at(i).mid(joined.size());
    }
    return format;
}

// The third command has index 2 and bit 4. The table can hold no more commands than an unsigned
// has bits.
unsigned EVyrCommandLine::command(const QString &name) const
{
    const int index = m_tool.commands.indexOf(name);
    return index < 0 ? 0 : 1u << index;
}

QString EVyrCommandLine::misplaced(const QString &command) const
{
    const unsigned bit = this->command(command);
    if (bit == 0)
        return QString(); // an unknown command is said as such
    // Follows the order on the command line. --help and --version are not in the table, so they
    // are never misplaced. With commands put, rm, batch and verify, an option with bits 4 given to
    // put (bit 1) is returned, since 4 & 1 is 0.
    for (const QString &name : m_parser.optionNames()) {
        for (const Option &option : m_tool.options) {
            if (name == QLatin1String(option.name) && option.commands != 0
                && !(option.commands & bit))
                return name;
        }
    }
    return QString();
}

QString EVyrCommandLine::oneOf(const QStringList &names)
{
    // One name is returned as it is and an empty list gives an empty string; last() below needs at
    // least one name.
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QLatin1String(", ")) + QLatin1String(" or ")
        + names.last();
}

int EVyrCommandLine::fail(const QString &message) const
{
    // A message names what it was given (a PATH, a code): its control characters escaped.
    QTextStream(stderr) << m_tool.name << ": " << EVyrTerminalText::escaped(message) << '\n';
    return Failure;
}

QString EVyrCommandLine::scoped(const Option &option) const
{
    if (m_tool.commands.isEmpty())
        return option.help;
    // "[batch; macOS] ...": which commands take it, and where it runs.
    QStringList taking;
    for (int i = 0; i < m_tool.commands.size(); ++i) {
        if (option.commands & (1u << i))
            taking << m_tool.commands.at(i);
    }
    // For commands put, rm, batch and verify, bits 5 give "[put, batch] " before the help text.
    QString scope =
        option.commands == 0 ? QStringLiteral("every command") : taking.join(QLatin1String(", "));
    if (option.macOS)
        scope += QLatin1String("; macOS");
    return QLatin1Char('[') + scope + QLatin1String("] ") + option.help;
}

QString EVyrCommandLine::sections() const
{
    // Sections in the form help2man makes the manual page's sections of.
    const Help &help = m_tool.help;
    QString out = QLatin1Char('\n') + help.note + QLatin1String("\n\nExit status:\n");
    for (const auto &status : help.exitStatuses) {
        // Six spaces line up with the first line's text, which stands after two spaces, a
        // one-digit status and three more.
        QString text = QString(status.second).replace(QLatin1Char('\n'), QLatin1String("\n      "));
        out += QLatin1String("  ") + QString::number(status.first) + QLatin1String("   ") + text
            + QLatin1Char('\n');
    }
    out += QLatin1String("\nFiles:\n");
    for (const Entry &file : help.files)
        out += entry(file.heading, file.text);
    out += QLatin1String("\nExamples:\n  ")
        + QString(help.examplesIntro).replace(QLatin1Char('\n'), QLatin1String("\n  "))
        + QLatin1Char('\n');
    for (const Entry &example : help.examples)
        out += entry(example.heading, example.text);
    return out + QLatin1String("\nSee also:\n  ") + help.seeAlso + QLatin1Char('\n');
}
