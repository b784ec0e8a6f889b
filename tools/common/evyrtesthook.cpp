// The test hook's one definition: unset in the tools as shipped (see evyrtesthook.h).
#include "evyrtesthook.h"

EVyrTestHook::Function EVyrTestHook::hook = nullptr;
