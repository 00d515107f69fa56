#pragma once
// quorlane-convert of this build, run as a user runs it.
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace quorlane::test {

inline std::string convertProgram() { return binaryDir() + "/quorlane-convert"; }

// Runs the program with the arguments (each quoted), stdin from /dev/null; stdout and stderr together.
inline CommandResult runConvert(const std::vector<std::string>& arguments, const std::string& binary = convertProgram()) {
  std::string line = shellQuote(binary);
  for (const std::string& argument : arguments) line += ' ' + shellQuote(argument);
  return runCommand(line + " </dev/null");
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace quorlane::test
