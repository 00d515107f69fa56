#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace quorlane::cli {

// The output file when none is named: the input name with ".mpg" in place of the extension of
// its file name (a dot in a folder name does not count).
std::string defaultOutputFor(const std::string& input);

// Why a conversion may not start, found before any encoding.
struct OutputProblem {
  int exitCode;         // 1 for the place the output goes, 2 for the choice of name
  std::string message;  // names the path concerned
};

// Checks that the output can be written and harms nothing: it must not be a folder, its folder
// must exist and be writable, it must not be the input, and it must not have the name one of
// the job's own elementary streams would have (target 0..4 as TargetFormat).
std::optional<OutputProblem> checkOutput(const std::string& input, const std::string& output, int32_t target);

}  // namespace quorlane::cli
