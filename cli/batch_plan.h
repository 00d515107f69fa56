#pragma once
// Several inputs converted as a batch: where each output goes, what each job's process is given,
// and which exit code wins.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/output_checks.h"

namespace quorlane::cli {

// The output of an input when -o names none: ".mpg" in place of the extension for the MPEG
// targets, the whole input name followed by ".avi" for avi and divx.
std::string proposedOutput(int32_t target, const std::string& input);

struct BatchJob {
  std::string input;
  std::string output;
};

// One job per input: each output beside its input, or with -o in that folder under the file name
// it would have beside its input. A problem, and no jobs, when -o is not an existing writable
// folder, when two inputs would give the same output, or when an output would be another input.
struct BatchPlan {
  std::vector<BatchJob> jobs;
  std::optional<OutputProblem> problem;
};
BatchPlan planBatch(const Options& options);

// The arguments (program name first) that make this program run one job of the batch with the
// batch's options.
std::vector<std::string> jobArguments(const std::string& program, const Options& options, const BatchJob& job);

// The exit code of a job that ended with the wait status (128 plus the signal when killed).
int exitCodeOfStatus(int status);
// The worse of two exit codes: ended by a signal (128 and above) before 3 (cannot open) before 2
// (usage, choice of name) before any other failure before 0; the higher code of the same rank.
int worseExitCode(int a, int b);

}  // namespace quorlane::cli
