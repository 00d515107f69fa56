/*
 * Plans a batch and condenses its results. planBatch checks the -o folder, gives each input an
 * output, and rejects the plan when findClash finds two outputs, or an output and another job's
 * input, with the same path key. jobArguments rebuilds a command line for one job.
 * exitCodeOfStatus and worseExitCode reduce the jobs' wait statuses to a single exit code by rank.
 */
#include "cli/batch_plan.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "cli/transcode_job.h"

namespace quorlane::cli {
namespace {

namespace fs = std::filesystem;

// The same key for every spelling of a path ("./a.mpg", "dir/../a.mpg", a linked folder).
std::string pathKey(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  // weakly_canonical resolves links and ".." for the part of the path that exists; on any error
  // the key falls back to the absolute path's lexical form.
  const fs::path canonical = fs::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : canonical).string();
}

std::optional<OutputProblem> checkFolder(const std::string& folder) {
  std::error_code error;
  if (!fs::exists(folder, error)) return OutputProblem{1, "The output folder " + folder + " does not exist."};
  if (!fs::is_directory(folder, error))
    return OutputProblem{2, "With several inputs -o names a folder: " + folder + " is not one."};
  // Creating files inside needs both write and search permission on the folder.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return OutputProblem{1, "The output folder " + folder + " is not writable."};
  return std::nullopt;
}

// Two jobs writing the same file, or one replacing another's input.
std::optional<OutputProblem> findClash(const std::vector<BatchJob>& jobs) {
  std::map<std::string, const BatchJob*> inputs;
  // With duplicate inputs emplace keeps the first job, so input->second may name another job with
  // the same input.
  for (const BatchJob& job : jobs) inputs.emplace(pathKey(job.input), &job);
  std::map<std::string, const BatchJob*> outputs;
  for (const BatchJob& job : jobs) {
    const std::string key = pathKey(job.output);
    const auto [other, added] = outputs.emplace(key, &job);
    if (!added)
      return OutputProblem{2, "two inputs would give the same output " + job.output + ": " + other->second->input +
                                  " and " + job.input};
    const auto input = inputs.find(key);
    // A job whose output is its own input is not caught here; only another job's input counts.
    if (input != inputs.end() && input->second != &job)
      return OutputProblem{2, "the output of " + job.input + " would replace the input " + input->second->input};
  }
  return std::nullopt;
}

int rankOf(int exitCode) {
  // Ranks order the codes: 130 gives 4, 3 gives 3, 2 gives 2, 1 or 5 give 1, 0 gives 0.
  if (exitCode >= 128) return 4;
  if (exitCode == 3) return 3;
  if (exitCode == 2) return 2;
  return exitCode != 0 ? 1 : 0;
}

}  // namespace

std::string proposedOutput(int32_t target, const std::string& input) {
  return isTranscodeTarget(target) ? proposedAviOutput(input) : defaultOutputFor(input);
}

BatchPlan planBatch(const Options& options) {
  BatchPlan plan;
  if (options.output) {
    if (auto problem = checkFolder(*options.output)) return BatchPlan{{}, std::move(problem)};
  }
  for (const std::string& input : options.inputs) {
    std::string output = proposedOutput(options.target, input);
    // With -o the file name is kept and only the folder changes.
    if (options.output) output = (fs::path(*options.output) / fs::path(output).filename()).string();
    plan.jobs.push_back({input, std::move(output)});
  }
  if (auto clash = findClash(plan.jobs)) return BatchPlan{{}, std::move(clash)};
  return plan;
}

std::vector<std::string> jobArguments(const std::string& program, const Options& options, const BatchJob& job) {
  std::vector<std::string> arguments{program, "-t", targetName(options.target)};
  if (!options.pal) arguments.push_back("--ntsc");
  if (options.keepSize) arguments.push_back("--keep-size");
  // Only quality mode 1 is passed on; any other value passes nothing.
  if (options.qualityMode == 1) arguments.insert(arguments.end(), {"--quality", "high"});
  if (options.verbose) arguments.push_back("-v");
  if (options.quiet) arguments.push_back("-q");
  // "--" ends the options, so an input whose name starts with '-' is still read as a file.
  arguments.insert(arguments.end(), {"-o", job.output, "--", job.input});
  return arguments;
}

int exitCodeOfStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  // Any other status, such as a stopped child, counts as a plain failure.
  return 1;
}

int worseExitCode(int a, int b) {
  const int rankA = rankOf(a), rankB = rankOf(b);
  // For 2 and 5 the ranks differ (2 against 1), giving 2; for 1 and 4, of the same rank, the
  // higher, 4.
  if (rankA != rankB) return rankA > rankB ? a : b;
  return a > b ? a : b;
}

}  // namespace quorlane::cli
