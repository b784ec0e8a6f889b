/*
    evyr-stamp's exit statuses: every command's, and a batch's answer.
*/
#ifndef EVYRSTAMPEXIT_H
#define EVYRSTAMPEXIT_H

#include "evyrcommandline.h"

namespace EVyrStampExit {

enum Status {
    Done = EVyrCommandLine::Done, ///< done
    /// Some partners of a batch failed, a bundle stamped but not signed, or a build that
    /// verify finds different.
    SomeFailed = EVyrCommandLine::Fails,
    /// Bad usage, a file that cannot be written safely, a bundle that did not read back as
    /// asked, or a batch refused as a whole.
    Failure = EVyrCommandLine::Failure,
};

} // namespace EVyrStampExit

#endif // EVYRSTAMPEXIT_H
