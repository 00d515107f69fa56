// The command line's report of a job: notes shown unless quiet, the real cause of a failure, and
// the hint about the input's format only where the input may be at fault.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/command_line.h"
#include "cli/job_report.h"
#include "tests/support/test_support.h"

namespace quorlane::cli {
namespace {

using test::TempDir;

// What a display writes, read back from its stream.
class Captured {
 public:
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  std::FILE* file() const { return file_; }
  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string all;
    char buffer[256];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, file_)) all.append(buffer, n);
    return all;
  }

 private:
  std::FILE* file_;
};

TEST(JobReport, NotesUnlessQuietOtherTextsOnlyVerbose) {
  struct Case {
    bool verbose;
    bool quiet;
    std::string expected;
  };
  for (const Case& c : {Case{false, false, "fitted 1x1\nSound ends early\n"},
                        Case{false, true, ""},
                        Case{true, false, "fitted 1x1\nVideo: 3% - frame 1 of 30.\nSound ends early\n"}}) {
    Captured out;
    {
      ProgressDisplay display(out.file(), c.quiet ? ProgressDisplay::Style::Quiet : ProgressDisplay::Style::Lines);
      JobReport report(display, c.verbose, c.quiet);
      report.take("Note: fitted 1x1");
      report.take("Video: 3% - frame 1 of 30.");
      report.take("Sound ends early", true);
    }
    EXPECT_EQ(out.text(), c.expected) << c.verbose << c.quiet;
  }
}

TEST(JobReport, FailureCauseFromTheEngineTexts) {
  TempDir dir;
  const std::string output = dir.file("out.mpg");
  Captured out;
  ProgressDisplay display(out.file(), ProgressDisplay::Style::Quiet);

  JobReport silent(display, false, true);
  silent.take("Video: 3% - frame 1 of 30.");
  EXPECT_FALSE(silent.failureCause(output));

  JobReport full(display, false, true);
  full.take("  Could not get frame # 7, error code 4.");
  full.take((dir.file(".out.m2v.x") + ": " + std::strerror(ENOSPC)).c_str());
  const auto cause = full.failureCause(output);
  ASSERT_TRUE(cause);
  EXPECT_EQ(cause->text, dir.file(".out.m2v.x") + ": No space left on device");
  EXPECT_FALSE(cause->input);

  JobReport damaged(display, false, true);
  damaged.take("  Could not get frame # 7, error code 4.");
  const auto input = damaged.failureCause(output);
  ASSERT_TRUE(input);
  EXPECT_TRUE(input->input);
  EXPECT_EQ(input->text, "The input could not be decoded: Could not get frame # 7, error code 4.");

  const auto missing = damaged.failureCause(dir.file("gone/out.mpg"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->text, "The output folder does not exist: " + dir.file("gone"));
  EXPECT_FALSE(missing->input);
}

TEST(JobReport, HintOnlyWhenTheInputMayBeAtFault) {
  const std::string hint = "Please check if the input file is really AVI format.\n";
  EXPECT_EQ(failureMessage(std::nullopt),
            "Can not complete the converting.\n" + hint + "Try convert it to AVI with 'ALL to AVI' or 'ALL to DivX' first.\n");
  EXPECT_EQ(failureMessage(FailureCause{"x: No space left on device", false}),
            "Can not complete the converting.\nx: No space left on device\n");
  EXPECT_NE(failureMessage(FailureCause{"The input could not be decoded: y", true}).find(hint), std::string::npos);
  EXPECT_TRUE(JobReport::namesFileError(std::string("/a/b: ") + std::strerror(EACCES)));
  EXPECT_FALSE(JobReport::namesFileError("Video: 3%"));
}

TEST(JobReport, DiscTargetsFitUnlessKeepSize) {
  for (const auto& [arguments, fit] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{"in.avi"}, true},
           {{"-t", "vcd", "in.avi"}, true},
           {{"-t", "svcd", "in.avi"}, true},
           {{"-t", "mpeg1", "in.avi"}, false},
           {{"-t", "mpeg2", "in.avi"}, false},
           {{"--keep-size", "-t", "dvd", "in.avi"}, false}}) {
    const auto parsed = parseCommandLine(arguments);
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(fitsToTarget(*parsed.options), fit) << arguments[0];
  }
  EXPECT_FALSE(parseCommandLine({"--info", "--keep-size", "in.avi"}).options);
}

}  // namespace
}  // namespace quorlane::cli
