#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorlane::cli {

struct Options {
  enum class Mode { Convert, Info, Help };
  Mode mode = Mode::Convert;
  int32_t target = 4;  // TargetFormat; DVD unless chosen
  bool pal = true;
  std::optional<std::string> output;
  bool verbose = false;
  bool quiet = false;
  bool keepSize = false;  // the disc targets keep the source's size, rate and sound as they are
  int32_t qualityMode = 0;  // --quality: 0 standard, 1 high
  std::string input;  // the file to convert, or to describe with --info; the first of inputs
  std::vector<std::string> inputs;  // every file to convert: more than one makes a batch
  int32_t jobs = 1;  // -j: conversions of a batch run at a time
};

// Parses the arguments after the program name; an error text on a usage error.
struct ParseResult {
  std::optional<Options> options;
  std::string error;
};
ParseResult parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText(const std::string& program);

// The name -t takes for a target ("dvd", "avi").
std::string targetName(int32_t target);

// The disc targets (vcd, svcd, dvd) are fitted to their standard unless --keep-size.
bool fitsToTarget(const Options& options);

}  // namespace quorlane::cli
