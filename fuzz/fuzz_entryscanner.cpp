// Holds the entry scanner against the literal expression on every input: both must find the
// same entries, and the line walk must agree with the entry walk.
#include "evyrentryscanner.h"

#include "regexoracle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Beyond this the expression's backtracking may reach the engine's match limit, where it
// stops matching and is no reference any more.
constexpr size_t maxInput = 1024;

[[noreturn]] void mismatch(const char *what, const QString &text)
{
    std::fprintf(stderr, "mismatch: %s\ninput (UTF-8): %s\n", what, text.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > maxInput)
        return 0;
    // Any bytes give valid UTF-16 this way, as the file reader's decoding does.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    static const QRegularExpression expression = entryExpression();

    const EntryList scanned = scannerEntries(text);
    if (scanned != regexEntries(text, expression))
        mismatch("scanner and expression find different entries", text);

    EntryList walked;
    QString joined;
    int lines = 0;
    EVyrEntryScanner scanner(text);
    EVyrEntryScanner::Line line;
    while (scanner.nextLine(&line)) {
        if (line.number != ++lines)
            mismatch("line numbers", text);
        if (line.verdict == EVyrEntryScanner::Entry)
            walked.append(qMakePair(line.key.toString(), line.value.toString()));
        else if (!line.key.isNull() || !line.value.isNull())
            mismatch("a non-entry line with a key", text);
        joined += (lines > 1 ? QStringLiteral("\n") : QString()) + line.text.toString();
    }
    if (walked != scanned)
        mismatch("line walk and entry walk differ", text);
    if (joined != text)
        mismatch("the lines do not make up the text", text);
    return 0;
}
