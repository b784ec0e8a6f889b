/*
    How deep a property list nests, found without recursion and before libplist reads it:
    libplist reads both forms recursively, so a list nested tens of thousands of levels deep
    (a few hundred kilobytes) would overflow the stack of the process that reads it.
*/
#ifndef EVYRPLISTDEPTH_H
#define EVYRPLISTDEPTH_H

#include <QByteArray>

namespace EVyrPlistDepth {

/// The deepest nesting the tools read: far deeper than any agent file or seal, and far
/// shallower than what overflows a thread's stack.
constexpr int limit = 512;

/// Whether the containers (dictionaries and arrays) of the property list in bytes, binary
/// ("bplist00") or XML, nest at most limit levels deep. False for a binary list whose objects
/// hold themselves (a loop) or that is too broken to follow; then it is not read at all.
/// Takes time linear in the size of bytes.
bool within(const QByteArray &bytes, int limit = EVyrPlistDepth::limit);

} // namespace EVyrPlistDepth

#endif // EVYRPLISTDEPTH_H
