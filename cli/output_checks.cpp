#include "cli/output_checks.h"

#include <unistd.h>

#include <filesystem>

namespace quorlane::cli {
namespace {

namespace fs = std::filesystem;

// The stream extensions of a target: ".m1v" for MPEG-1 and VideoCD, ".m2v" for the others.
bool isStreamExtension(const std::string& extension, int32_t target) {
  if (target < 0 || target > 4) return false;
  return extension == ".mp2" || extension == (target <= 1 ? ".m1v" : ".m2v");
}

std::string folderOf(const fs::path& output) {
  const fs::path folder = output.parent_path();
  return folder.empty() ? "." : folder.string();
}

}  // namespace

std::string defaultOutputFor(const std::string& input) {
  fs::path output(input);
  output.replace_extension(".mpg");
  return output.string();
}

std::optional<OutputProblem> checkOutput(const std::string& input, const std::string& output, int32_t target) {
  std::error_code error;
  const fs::path path(output);
  if (fs::is_directory(path, error)) return OutputProblem{1, "The output " + output + " is a folder."};
  const std::string folder = folderOf(path);
  if (!fs::is_directory(folder, error)) return OutputProblem{1, "The output folder " + folder + " does not exist."};
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return OutputProblem{1, "The output folder " + folder + " is not writable."};
  if (fs::equivalent(path, fs::path(input), error) && !error)
    return OutputProblem{2, "the output would replace the input: " + output};
  if (isStreamExtension(path.extension().string(), target))
    return OutputProblem{2, "the output would have the name of one of the job's own streams: " + output};
  return std::nullopt;
}

}  // namespace quorlane::cli
