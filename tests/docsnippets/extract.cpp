// evyr-doc-snippets OUT PAGE ...: writes every C++ block of the pages into OUT as a host's
// sources, so that the doc_snippets test compiles them against the installed package and runs
// them. The conventions, which docs/building.md gives the writers of the pages:
//  - A ```cpp block is statements: its leading #include lines go to the top of a translation
//    unit of its own, the rest into the body of a function of its own (void, so "return;"
//    ends it), which the host calls after making its QCoreApplication. Nothing else is
//    included for it: a block compiles only with the headers it names.
//  - <!-- snippet: continues --> on the line before the fence: the block goes on in the
//    function of the block before it on the page (its #include lines join that one's).
//  - <!-- snippet: compile-only -->: compiled, never called.
//  - <!-- snippet: file -->: a whole translation unit as written, compiled, never called.
//  - A line "EXPRESSION; // -> TEXT" is checked when the block runs: EXPRESSION, a QString,
//    must equal TEXT (the rest of the line, trimmed).
// Compiler messages name the page and its line (#line).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <utility>

namespace {

struct Snippet
{
    QString where; // page:line of the fence
    QString function;
    QStringList includes;
    QStringList body; // with #line directives
    bool call = true;
    bool file = false;
};

QString cString(const QString &text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// "EXPRESSION; // -> TEXT" as a call of the check; any other line as it is.
QString checked(const QString &line, const QString &where)
{
    static const QRegularExpression check(QStringLiteral("^(\\s*)(.*);\\s*// -> (.*)$"));
    const QRegularExpressionMatch match = check.match(line);
    if (!match.hasMatch())
        return line;
    return match.captured(1) + QLatin1String("evyrSnippetExpect(") + match.captured(2)
        + QLatin1String(", ") + cString(match.captured(3).trimmed()) + QLatin1String(", ")
        + cString(where) + QLatin1String(");");
}

bool readPage(const QString &path, QVector<Snippet> *snippets, QString *error)
{
    QFile page(path);
    if (!page.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = path + QLatin1String(": ") + page.errorString();
        return false;
    }
    const QString name = QFileInfo(path).fileName();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QStringList lines = QString::fromUtf8(page.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression fence(QStringLiteral("^(\\s*)```cpp\\s*$"));
    static const QRegularExpression marker(QStringLiteral("^\\s*<!-- snippet: ([a-z-]+) -->\\s*$"));
    int pageSnippet = -1; // the page's last block, in snippets
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch open = fence.match(lines.at(i));
        if (!open.hasMatch())
            continue;
        const QString mark = i > 0 ? marker.match(lines.at(i - 1)).captured(1) : QString();
        if (!mark.isEmpty() && mark != QLatin1String("continues")
            && mark != QLatin1String("compile-only") && mark != QLatin1String("file")) {
            *error = QStringLiteral("%1:%2: unknown snippet mark '%3'").arg(path).arg(i).arg(mark);
            return false;
        }
        const int indent = open.captured(1).size();
        const QString where = QStringLiteral("%1:%2").arg(name).arg(i + 1);
        if (mark == QLatin1String("continues") && pageSnippet < 0) {
            *error = where + QLatin1String(": a block that continues follows none");
            return false;
        }
        Snippet fresh;
        fresh.where = where;
        fresh.function = QLatin1String("evyrSnippet_")
            + QString(where).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                     QStringLiteral("_"));
        fresh.call = mark != QLatin1String("compile-only") && mark != QLatin1String("file");
        fresh.file = mark == QLatin1String("file");
        Snippet &snippet = mark == QLatin1String("continues") ? (*snippets)[pageSnippet] : fresh;
        bool leading = !snippet.file;
        int at = i + 1;
        for (; at < lines.size() && !lines.at(at).trimmed().startsWith(QLatin1String("```"));
             ++at) {
            const QString line = lines.at(at).mid(indent);
            if (leading && line.startsWith(QLatin1String("#include"))) {
                snippet.includes << QStringLiteral("#line %1 %2").arg(at + 1).arg(cString(absolute))
                                 << line;
                continue;
            }
            if (leading && line.trimmed().isEmpty())
                continue;
            if (leading)
                snippet.body << QStringLiteral("#line %1 %2").arg(at + 1).arg(cString(absolute));
            leading = false;
            snippet.body << checked(line, QStringLiteral("%1:%2").arg(name).arg(at + 1));
        }
        if (at == lines.size()) {
            *error = where + QLatin1String(": the block is not closed");
            return false;
        }
        if (mark != QLatin1String("continues")) {
            snippets->append(fresh);
            pageSnippet = snippets->size() - 1;
        }
        i = at;
    }
    return true;
}

bool write(const QString &path, const QStringList &lines, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n') < 0) {
        *error = path + QLatin1String(": ") + file.errorString();
        return false;
    }
    return true;
}

bool writeHost(const QString &out, const QVector<Snippet> &snippets, QString *error)
{
    const QString generated = QStringLiteral("// Generated by evyr-doc-snippets; edit the page.");
    QStringList calls;
    QStringList declarations;
    for (int n = 0; n < snippets.size(); ++n) {
        const Snippet &snippet = snippets.at(n);
        QStringList unit {generated + QLatin1String(" ") + snippet.where};
        unit << snippet.includes;
        if (!snippet.file) {
            // Declared with no header, so that the block sees only its own includes.
            unit << QStringLiteral("class QString;")
                 << QStringLiteral("void evyrSnippetExpect(const QString &actual, const char "
                                   "*expected, const char *where);")
                 << QLatin1String("void ") + snippet.function + QLatin1String("()")
                 << QStringLiteral("{");
        }
        unit << snippet.body;
        if (!snippet.file)
            unit << QStringLiteral("}");
        if (!write(QStringLiteral("%1/snippet%2.cpp").arg(out).arg(n + 1, 2, 10, QLatin1Char('0')),
                   unit, error))
            return false;
        if (snippet.call) {
            declarations << QLatin1String("void ") + snippet.function + QLatin1String("();");
            calls << QStringLiteral("    {%1, %2},").arg(cString(snippet.where), snippet.function);
        }
    }
    const QStringList list {generated,
                            declarations.join(QLatin1Char('\n')),
                            QStringLiteral("const EvyrSnippet evyrSnippets[] = {"),
                            calls.join(QLatin1Char('\n')),
                            QStringLiteral("    {nullptr, nullptr},"),
                            QStringLiteral("};")};
    return write(out + QLatin1String("/snippets.inc"), list, error);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 2) {
        std::fputs("usage: evyr-doc-snippets OUT PAGE.md|FOLDER ...\n", stderr);
        return 2;
    }
    // A folder stands for its pages (*.md), in the order of their names.
    QStringList pages;
    for (const QString &argument : arguments.mid(1)) {
        if (!QFileInfo(argument).isDir()) {
            pages << argument;
            continue;
        }
        for (const QString &name :
             QDir(argument).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
            pages << argument + QLatin1Char('/') + name;
    }
    QVector<Snippet> snippets;
    QString error;
    for (const QString &page : std::as_const(pages)) {
        if (!readPage(page, &snippets, &error)) {
            QTextStream(stderr) << "evyr-doc-snippets: " << error << '\n';
            return 2;
        }
    }
    QDir().mkpath(arguments.first());
    for (const QString &old : QDir(arguments.first()).entryList({QStringLiteral("snippet*.cpp")}))
        QFile::remove(arguments.first() + QLatin1Char('/') + old);
    if (!writeHost(arguments.first(), snippets, &error)) {
        QTextStream(stderr) << "evyr-doc-snippets: " << error << '\n';
        return 2;
    }
    QTextStream(stdout) << snippets.size() << " blocks\n";
    return 0;
}
