// Apple's reading of a strings text: whatever the text, no crash, no message, and a result
// that holds together: entries in text order on lines of the text, an error line on a
// rejected text, and a line index that accounts for every entry. And the same dictionary as a
// second reading of CoreFoundation's parser written from its source (tests/common), or
// nothing for both.
#include "cfoldstyle.h"
#include "evyragentfile.h"
#include "evyrstringsreader.h"

#include "fuzztarget.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzTarget::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using FuzzTarget::check;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString text = EVyrAgentFile::appleText(bytes);
    const EVyrStringsReader::Result result = EVyrStringsReader::read(text);
    check(result.lineCount >= 1 && result.lineCount <= text.count(QLatin1Char('\n')) + 1,
          "the line count is that of the text");
    int previous = 1;
    for (const EVyrStringsReader::Entry &entry : result.entries) {
        check(entry.line >= previous && entry.line <= entry.lastLine
                  && entry.lastLine <= result.lineCount,
              "entries stand in text order on lines of the text");
        check(!entry.shorthand || entry.value == entry.key, "a shorthand's value is its key");
        previous = entry.line;
    }
    check(result.ok
              || (result.errorLine >= 1 && result.errorLine <= result.lineCount
                  && !result.error.isEmpty()),
          "a rejected text says where and why");
    const EVyrStringsReader::LineIndex index(result);
    int counted = 0;
    for (int line = 0; line <= result.lineCount + 1; ++line)
        counted += index.countOn(line);
    check(counted == (result.ok ? result.entries.size() : 0), "the index holds every entry");
    const std::optional<CFOldStyle::Dictionary> reference = CFOldStyle::read(text);
    check(result.ok == reference.has_value(), "read or refused as CoreFoundation's parser does");
    if (reference) {
        CFOldStyle::Dictionary read;
        for (const EVyrStringsReader::Entry &entry : result.entries)
            read.insert(entry.key, entry.value);
        check(read == *reference, "the entries CoreFoundation's parser reads");
    }
    return 0;
}
