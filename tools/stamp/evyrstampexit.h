/*
    evyr-stamp's exit statuses: every command's, and a batch's answer.
*/
#ifndef EVYRSTAMPEXIT_H
#define EVYRSTAMPEXIT_H

namespace EVyrStampExit {

enum Status {
    Done = 0, ///< done
    /// Some partners of a batch failed, a bundle stamped but not signed, or a build that
    /// verify finds different.
    SomeFailed = 1,
    /// Bad usage, a file that cannot be written safely, a bundle that did not read back as
    /// asked, or a batch refused as a whole.
    Failure = 2,
};

} // namespace EVyrStampExit

#endif // EVYRSTAMPEXIT_H
