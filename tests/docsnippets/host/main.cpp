// Runs the blocks of the pages that evyr-doc-snippets wrote, in the pages' order, after making
// the QCoreApplication; fails on a check that does not hold and on any message.
#include <QCoreApplication>
#include <QString>

#include <cstdio>

struct EvyrSnippet
{
    const char *where;
    void (*run)();
};

#include "snippets.inc"

namespace {

int failures = 0;

void noMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::fprintf(stderr, "  message: %s\n", qPrintable(message));
    ++failures;
}

} // namespace

void evyrSnippetExpect(const QString &actual, const char *expected, const char *where)
{
    if (actual == QString::fromUtf8(expected))
        return;
    std::fprintf(stderr, "%s: gives \"%s\", the page says \"%s\"\n", where, qPrintable(actual),
                 expected);
    ++failures;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(noMessages);
    for (const EvyrSnippet *snippet = evyrSnippets; snippet->where; ++snippet) {
        std::printf("run %s\n", snippet->where);
        std::fflush(stdout);
        snippet->run();
    }
    return failures == 0 ? 0 : 1;
}
