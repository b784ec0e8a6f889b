/*
    The front both tools share: a tool declares its options once (name, value, help, the
    commands that take it, default) and its help's sections; the parser, the check for an
    option given to a command that does not take it, --help (from which help2man makes the
    manual page), --version, the exit statuses and the output format's names come from here.
*/
#ifndef EVYRCOMMANDLINE_H
#define EVYRCOMMANDLINE_H

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class EVyrCommandLine
{
public:
    /// Both tools' exit statuses.
    enum Status {
        Done = 0, ///< done (evyr-inspect: the report was written)
        /// What was asked for fails: findings under --strict, some partners of a batch, a
        /// build that verify finds different.
        Fails = 1,
        Failure = 2, ///< bad usage, or what was asked for could not be done
    };

    /// The output formats; "text" and "table" name the same one.
    enum Format { Text, Json, Gcc, UnknownFormat };

    /// One option, in the table of its tool; its place in the table is its id.
    struct Option
    {
        Option() = default;
        Option(const char *name, const char *valueName, const QString &help, unsigned commands = 0,
               bool macOS = false, const QString &defaultValue = QString())
            : name(name)
            , valueName(valueName)
            , help(help)
            , commands(commands)
            , macOS(macOS)
            , defaultValue(defaultValue)
        { }

        const char *name = nullptr;
        const char *valueName = nullptr; ///< nullptr: a switch
        QString help;
        /// Bits over the tool's commands (bit i: commands[i]); 0: every command.
        unsigned commands = 0;
        bool macOS = false; ///< it runs macOS's own tools
        QString defaultValue;
    };

    /// A paragraph of the help's sections: a heading line, its text indented below it.
    struct Entry
    {
        QString heading;
        QString text; ///< lines broken with '\n'
    };

    /// What --help says besides the options, in the sections help2man makes a page of.
    struct Help
    {
        QString description;
        QVector<QPair<QString, QString>> positionals; ///< name, help
        QString note; ///< the paragraph after the options
        QVector<QPair<Status, QString>> exitStatuses; ///< lines broken with '\n'
        QVector<Entry> files;
        QString examplesIntro; ///< lines broken with '\n'
        QVector<Entry> examples;
        QString seeAlso;
    };

    struct Tool
    {
        const char *name; ///< "evyr-stamp"
        /// The commands, the first positional argument; empty: a tool without commands.
        QStringList commands;
        QVector<Option> options; ///< every option but --help and --version
        int formatOption = -1; ///< the id of --format
        Help help;
    };

    /// Sets the application's name and version from tool; tool must outlive the front.
    explicit EVyrCommandLine(const Tool &tool);
    EVyrCommandLine(const EVyrCommandLine &) = delete;
    EVyrCommandLine &operator=(const EVyrCommandLine &) = delete;

    /// The tools' version.
    static QString version();
    /// The format that name names.
    static Format formatNamed(const QString &name);

    bool parse(const QStringList &arguments);
    bool parsed() const { return m_parsed; }
    QString errorText() const { return m_parser.errorText(); }

    bool isSet(int option) const { return m_parser.isSet(m_options.at(option)); }
    QString value(int option) const { return m_parser.value(m_options.at(option)); }
    QStringList values(int option) const { return m_parser.values(m_options.at(option)); }
    QStringList positionalArguments() const { return m_parser.positionalArguments(); }
    /// "--name".
    QString optionName(int option) const;

    bool versionAsked() const { return m_parser.isSet(m_version); }
    bool helpAsked() const;
    /// Prints "NAME VERSION" and exits with status 0.
    [[noreturn]] void showVersion() { m_parser.showVersion(); }
    /// Qt's help text and the help's sections.
    QString helpText() const;

    /// The --format given (its last), read by the parser or, where parsing failed, from
    /// arguments themselves; the option's default when none is given.
    QString format(const QStringList &arguments) const;
    /// The bit of command among the tool's commands; 0 for none of them.
    unsigned command(const QString &name) const;
    /// The first option given that command does not take; empty when none, or when command is
    /// none of the tool's.
    QString misplaced(const QString &command) const;
    /// "put, rm, batch or verify" of those four names.
    static QString oneOf(const QStringList &names);
    /// oneOf(the tool's commands).
    QString commandList() const { return oneOf(m_tool.commands); }

    /// Writes "NAME: message" to standard error, escaped as EVyrTerminalText::escaped does:
    /// Failure.
    int fail(const QString &message) const;

private:
    QString scoped(const Option &option) const;
    QString sections() const;

    const Tool &m_tool;
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    QVector<QCommandLineOption> m_options;
    bool m_parsed = false;
};

#endif // EVYRCOMMANDLINE_H
