#pragma once
// Test inputs made with ffmpeg at test time, and ffmpeg's check of an output.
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

// A small AVI with picture and sound: `seconds` of 160 x 120 MJPEG at 25 fps with 48 kHz PCM.
inline std::string makeClip(const TempDir& dir, const std::string& name, double seconds) {
  const std::string length = std::to_string(seconds);
  return makeWithFfmpeg(dir, name,
                        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=" + length +
                            " -f lavfi -i sine=sample_rate=48000:duration=" + length +
                            " -c:v mjpeg -c:a pcm_s16le -f avi");
}

// ffmpeg decodes the whole file without an error.
inline bool decodesCleanly(const std::string& path) {
  return runCommand("ffmpeg -v error -xerror -i " + shellQuote(path) + " -f null -").exitCode == 0;
}

}  // namespace quorlane::test
