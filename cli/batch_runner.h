#pragma once
#include <string>

#include "cli/command_line.h"

namespace quorlane::cli {

// Converts several inputs (see planBatch), options.jobs at a time, each job in a process of this
// program (/proc/self/exe) given the batch's options, the job's output and its input; the
// children's progress and messages come through pipes to one BatchDisplay on stderr. Ctrl-C,
// SIGTERM and SIGHUP are passed on to every running job and start no more. Returns the worst
// job's exit code (see worseExitCode), 128 plus the signal when stopped, or the plan's problem's.
// program is the name the jobs show in their messages (argv[0]).
int runBatch(const Options& options, const std::string& program);

}  // namespace quorlane::cli
