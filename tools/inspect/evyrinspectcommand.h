/*
    evyr-inspect's command line, declared (its options and what its --help and manual page
    say besides), and the inspection it runs once parsed.
*/
#ifndef EVYRINSPECTCOMMAND_H
#define EVYRINSPECTCOMMAND_H

#include "evyrcommandline.h"

namespace EVyrInspectCommand {

/// The options, in the order of the table (and of --help).
enum Id : int { AppVersion, Config, Lang, Format, Json, Strict };

/// evyr-inspect's command line.
const EVyrCommandLine::Tool &tool();
/// Inspects the PATH that line gives and writes the report to standard output: the exit
/// status.
int run(const EVyrCommandLine &line);

} // namespace EVyrInspectCommand

#endif // EVYRINSPECTCOMMAND_H
