/*
    evyr-stamp's command line, declared: its commands, its options (which command takes
    which: an option of another command is a mistake to say, never one to ignore), and what
    its --help and manual page say besides.
*/
#ifndef EVYRSTAMPOPTIONS_H
#define EVYRSTAMPOPTIONS_H

#include "evyrcommandline.h"

#include <QStringList>

namespace EVyrStampOptions {

/// The commands, in the order of their bits in an option's commands.
enum Command : unsigned { Put = 1u << 0, Rm = 1u << 1, Batch = 1u << 2, Verify = 1u << 3 };

/// The options, in the order of the table (and of --help).
enum Id : int {
    Agent,
    Partners,
    Out,
    Keys,
    Lang,
    Fix,
    DryRun,
    Config,
    Sign,
    Merge,
    FollowLinks,
    Force,
    SkipExisting,
    Notarize,
    Dmg,
    Format,
    Shard,
    Keychain,
    RequireSigned,
    RequireNotarized,
    RequireDmg,
    Source,
    Jobs,
    NotaryJobs,
    Quiet,
};

/// evyr-stamp's command line.
const EVyrCommandLine::Tool &tool();
/// arguments with --require-signed=adhoc given as --require-signed, allowAdHoc set then.
QStringList withAdHocAllowed(const QStringList &arguments, bool *allowAdHoc);

} // namespace EVyrStampOptions

#endif // EVYRSTAMPOPTIONS_H
