/*
    evyr-stamp's commands run from its parsed command line: the options every command reads,
    the shipping steps' checks, then put, rm, batch or verify.
*/
#ifndef EVYRSTAMPCOMMAND_H
#define EVYRSTAMPCOMMAND_H

class EVyrCommandLine;
class EVyrStampRun;

namespace EVyrStampCommand {

/// Runs the command that line gives (its positional arguments: the command and the bundle)
/// in run; allowAdHoc: --require-signed=adhoc was given. The run's exit status.
int run(const EVyrCommandLine &line, EVyrStampRun &run, bool allowAdHoc);

} // namespace EVyrStampCommand

#endif // EVYRSTAMPCOMMAND_H
