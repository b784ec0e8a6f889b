// Apple's reading of a property-list agent file (binary or XML, through libplist): whatever
// the bytes, no crash, no message, and no entries from bytes that are no dictionary. Inputs
// that start with a byte from 0xFD up are also read as a nesting depth around the rest, so
// that lists far deeper than -max_len bytes could hold are read too: read whole up to the
// depth limit, refused beyond it.
#include "evyragentlint.h"
#include "evyrplistreader.h"

#include "deepplist.h"
#include "evyrplistdepth.h"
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
    // Both forms, whatever the input starts with. A binary list that expands to more than
    // 20,000 values (each object counted where it is referred to) is only checked: libplist's
    // copy of one near the tools' limit takes it tens of seconds under the sanitizers (the
    // tests read those).
    const QByteArray raw(reinterpret_cast<const char *>(data), int(size));
    for (const QByteArray &bytes : {raw, QByteArray("bplist00") + raw}) {
        if (EVyrPlistDepth::check(bytes).values > 20000)
            continue;
        const EVyrPlistReader::Result result = EVyrPlistReader::read(bytes);
        FuzzTarget::check(result.ok || result.entries.isEmpty(), "entries only from a dictionary");
        // The lint's finding for the file holds together too.
        const QVector<EVyrAgentLint::Finding> findings = EVyrAgentLint::lintBytes(bytes);
        for (const EVyrAgentLint::Finding &finding : findings)
            FuzzTarget::check(!finding.code.isEmpty() && !finding.message.isEmpty(),
                              "every finding has a code and a message");
    }
    if (size >= 2 && data[0] >= 0xFD) {
        // Shallow after 0xFD, read whole; around the limit after 0xFE, where only the depth
        // is found (libplist's read of a list that deep takes it tens of milliseconds under
        // the sanitizers; the tests read those); from 30,000 levels up after 0xFF, where
        // libplist overflowed the stack, read (and refused). Other inputs only as they are,
        // so that most runs stay as fast as libplist's own.
        const bool nearLimit = data[0] == 0xFE;
        const int levels = data[0] == 0xFF ? 30000 + 10 * data[1]
            : nearLimit                    ? 500 + data[1] % 24
                                           : data[1] % 64;
        // The top dictionary and the arrays: levels + 1 levels of containers.
        const bool within = levels + 1 <= EVyrPlistDepth::limit;
        const QByteArray leaf = raw.mid(2);
        for (const bool binary : {true, false}) {
            const QByteArray bytes = DeepPlist::make(binary, levels, false, leaf);
            FuzzTarget::check(EVyrPlistDepth::within(bytes) == within, "the depth found exactly");
            if (nearLimit)
                continue;
            const EVyrPlistReader::Result result = EVyrPlistReader::read(bytes);
            FuzzTarget::check((result.unread == EVyrPlistDepth::TooDeep) == !within,
                              "refused exactly beyond the depth limit");
            FuzzTarget::check(result.ok == within && result.entries.size() == (within ? 2 : 0),
                              "a list within the limit read whole");
            EVyrAgentLint::lintBytes(bytes);
        }
    }
    return 0;
}
