/*
    Linked only into the tests' build of evyr-stamp (evyr-stamp-hooked): sets the test hook
    from the environment, so that a test fails one step or ends the process at a fixed point.

    EVYR_TEST_FAIL_AT=point[:n]   the n-th time (default: the first) point is reached, that
                                  step fails as with an I/O error
    EVYR_TEST_KILL_AT=point[:n]   the n-th time point is reached, the process is killed
    EVYR_TEST_SHORT_PAUSES=1      a pause before asking a busy service again ("pause") is
                                  a hundredth as long
*/
#include "evyrtesthook.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Point
{
    std::string name;
    int hit = 0;
    int at = 1;
};

Point fromEnvironment(const char *variable)
{
    Point point;
    if (const char *value = std::getenv(variable)) {
        point.name = value;
        const auto colon = point.name.find(':');
        if (colon != std::string::npos) {
            point.at = std::atoi(point.name.c_str() + colon + 1);
            point.name.resize(colon);
        }
    }
    return point;
}

Point failAt;
Point killAt;
bool shortPauses = false;

bool reached(Point &point, const char *name)
{
    return !point.name.empty() && point.name == name && ++point.hit == point.at;
}

bool hook(const char *name)
{
    if (std::strcmp(name, "pause") == 0)
        return shortPauses;
    if (reached(killAt, name))
        std::raise(SIGKILL);
    return reached(failAt, name);
}

const bool installed = [] {
    failAt = fromEnvironment("EVYR_TEST_FAIL_AT");
    killAt = fromEnvironment("EVYR_TEST_KILL_AT");
    shortPauses = std::getenv("EVYR_TEST_SHORT_PAUSES") != nullptr;
    EVyrTestHook::hook = hook;
    return true;
}();

} // namespace
