#pragma once
// Test inputs made with ffmpeg at test time.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace quorlane::test {

// Writes dir/name with ffmpeg from the arguments (inputs and codecs, the output name left out);
// ffmpeg failing fails the test.
inline std::string makeWithFfmpeg(const TempDir& dir, const std::string& name, const std::string& arguments) {
  const std::string path = dir.file(name);
  const CommandResult result = runFfmpeg(arguments + " " + shellQuote(path));
  EXPECT_EQ(result.exitCode, 0) << arguments << "\n" << result.output;
  return path;
}

}  // namespace quorlane::test
