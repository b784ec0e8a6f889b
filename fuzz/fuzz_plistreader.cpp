// Apple's reading of a property-list agent file (binary or XML, through libplist): whatever
// the bytes, no crash, no message, and no entries from bytes that are no dictionary.
#include "evyragentlint.h"
#include "evyrplistreader.h"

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
    // Both forms, whatever the input starts with.
    const QByteArray raw(reinterpret_cast<const char *>(data), int(size));
    for (const QByteArray &bytes : {raw, QByteArray("bplist00") + raw}) {
        const EVyrPlistReader::Result result = EVyrPlistReader::read(bytes);
        FuzzTarget::check(result.ok || result.entries.isEmpty(), "entries only from a dictionary");
        // The lint's finding for the file holds together too.
        const QVector<EVyrAgentLint::Finding> findings = EVyrAgentLint::lintBytes(bytes);
        for (const EVyrAgentLint::Finding &finding : findings)
            FuzzTarget::check(!finding.code.isEmpty() && !finding.message.isEmpty(),
                              "every finding has a code and a message");
    }
    return 0;
}
