#include "evyrdesktop.h"

// The tools show and write links; they never open one.
bool EVyrDesktop::open(const QUrl &)
{
    return false;
}
