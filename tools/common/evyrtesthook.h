/*
    Fixed points at which the tests' build of a tool can make a step fail or end the process,
    so that the tests show each failure of a write without guessing delays. The tools as
    shipped never set the hook: every point is then a no-op.
*/
#ifndef EVYRTESTHOOK_H
#define EVYRTESTHOOK_H

namespace EVyrTestHook {

/// Asked at a named point ("write", "sync", "rename", ...); true makes that step fail (at
/// "pause": makes a pause before a step is tried again short).
using Function = bool (*)(const char *point);

/// Set only by the tests' build.
extern Function hook;

inline bool failsAt(const char *point)
{
    return hook && hook(point);
}

} // namespace EVyrTestHook

#endif // EVYRTESTHOOK_H
