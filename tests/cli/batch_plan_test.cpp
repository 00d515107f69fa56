// The batch's pieces that need no process: its command line, outputs, the jobs' arguments, the
// worst exit code and the display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/batch_display.h"
#include "cli/batch_plan.h"
#include "cli/command_line.h"
#include "cli/transcode_job.h"
#include "tests/support/test_support.h"

namespace quorlane::cli {
namespace {

namespace fs = std::filesystem;

Options parsed(const std::vector<std::string>& arguments) {
  const ParseResult result = parseCommandLine(arguments);
  EXPECT_TRUE(result.options) << result.error;
  return result.options.value_or(Options{});
}

TEST(BatchCommandLine, SeveralInputsAndJobs) {
  const Options batch = parsed({"-j", "3", "a.avi", "-t", "vcd", "b.avi", "--", "-c.avi"});
  EXPECT_EQ(batch.inputs, (std::vector<std::string>{"a.avi", "b.avi", "-c.avi"}));
  EXPECT_EQ(batch.input, "a.avi");
  EXPECT_EQ(batch.jobs, 3);
  EXPECT_EQ(parsed({"a.avi"}).jobs, 1);
  EXPECT_EQ(parsed({"--jobs", "2", "a.avi"}).jobs, 2);

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"-j", "0", "a.avi", "b.avi"}, {"-j", "-1", "a.avi"}, {"-j", "2x", "a.avi"},
        {"-j", "", "a.avi"}, {"a.avi", "-j"}, {"--info", "a.avi", "b.avi"}, {"--info", "-j", "2", "a.avi"}})
    EXPECT_FALSE(parseCommandLine(bad).options) << bad[0] << " " << bad[1];
}

TEST(BatchPlan, OutputsBesideTheInputsOrInTheFolder) {
  test::TempDir dir;
  Options options = parsed({"-t", "dvd", "in/a.avi", "b.x.mov", "c"});
  BatchPlan plan = planBatch(options);
  ASSERT_FALSE(plan.problem) << plan.problem->message;
  ASSERT_EQ(plan.jobs.size(), 3u);
  EXPECT_EQ(plan.jobs[0].output, "in/a.mpg");
  EXPECT_EQ(plan.jobs[1].output, "b.x.mpg");
  EXPECT_EQ(plan.jobs[2].output, "c.mpg");

  options.output = dir.path().string();
  options.target = kTargetAvi;
  plan = planBatch(options);
  ASSERT_FALSE(plan.problem) << plan.problem->message;
  EXPECT_EQ(plan.jobs[0].input, "in/a.avi");
  EXPECT_EQ(plan.jobs[0].output, dir.file("a.avi.avi"));
  EXPECT_EQ(plan.jobs[1].output, dir.file("b.x.mov.avi"));
  EXPECT_EQ(plan.jobs[2].output, dir.file("c.avi"));
}

TEST(BatchPlan, RefusesClashesAndAFolderThatIsNotOne) {
  test::TempDir dir;
  const std::string file = dir.file("file");
  ASSERT_TRUE(test::writeFileBytes(file, {1}));
  fs::create_directory(dir.path() / "sub");
  struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
    int exitCode;
  };
  const std::vector<Refusal> cases = {
      {"same file name from two folders", {"-o", dir.path().string(), "x/a.avi", "y/a.avi"}, "same output", 2},
      {"same stem beside each other", {"a.avi", "a.mp4"}, "same output", 2},
      {"one input twice", {"a.avi", "./a.avi"}, "same output", 2},
      {"the same folder spelt twice", {dir.file("a.avi"), dir.file("sub/../a.avi")}, "same output", 2},
      {"an output is another input", {"a.avi", "a.mpg"}, "would replace the input a.mpg", 2},
      {"-o missing", {"-o", dir.file("none"), "a.avi", "b.avi"}, "does not exist", 1},
      {"-o a file", {"-o", file, "a.avi", "b.avi"}, "names a folder", 2},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchPlan plan = planBatch(parsed(c.arguments));
    ASSERT_TRUE(plan.problem);
    EXPECT_EQ(plan.problem->exitCode, c.exitCode);
    EXPECT_NE(plan.problem->message.find(c.message), std::string::npos) << plan.problem->message;
    EXPECT_TRUE(plan.jobs.empty());
  }
}

TEST(BatchPlan, JobArgumentsCarryTheBatchOptions) {
  const Options options = parsed({"-t", "svcd", "--ntsc", "--keep-size", "--quality", "high", "-v", "-q", "-j", "2",
                                  "a.avi", "b.avi"});
  const std::vector<std::string> arguments = jobArguments("prog", options, {"-a.avi", "out/-a.mpg"});
  EXPECT_EQ(arguments, (std::vector<std::string>{"prog", "-t", "svcd", "--ntsc", "--keep-size", "--quality", "high",
                                                 "-v", "-q", "-o", "out/-a.mpg", "--", "-a.avi"}));
  // Parsed again, they give the same options for one input.
  const Options job = parsed(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  EXPECT_EQ(job.target, options.target);
  EXPECT_EQ(job.pal, options.pal);
  EXPECT_EQ(job.keepSize, options.keepSize);
  EXPECT_EQ(job.qualityMode, options.qualityMode);
  EXPECT_EQ(job.output, "out/-a.mpg");
  EXPECT_EQ(job.inputs, std::vector<std::string>{"-a.avi"});

  EXPECT_EQ(jobArguments("prog", parsed({"a.avi", "b.avi"}), {"a.avi", "a.mpg"}),
            (std::vector<std::string>{"prog", "-t", "dvd", "-o", "a.mpg", "--", "a.avi"}));
}

TEST(BatchPlan, TheWorstExitCodeWins) {
  const std::vector<std::pair<std::vector<int>, int>> cases = {
      {{0, 0}, 0},         {{0, 1, 0}, 1},     {{1, 2}, 2},       {{2, 1}, 2},    {{3, 2, 1}, 3},
      {{1, 3, 0}, 3},      {{3, 143}, 143},    {{130, 3}, 130},   {{130, 143}, 143}, {{127, 1}, 127},
      {{2, 127}, 2},
  };
  for (const auto& [codes, worst] : cases) {
    int result = 0;
    for (int code : codes) result = worseExitCode(result, code);
    EXPECT_EQ(result, worst) << ::testing::PrintToString(codes);
  }
  EXPECT_EQ(exitCodeOfStatus(0), 0);
  EXPECT_EQ(exitCodeOfStatus(3 << 8), 3);
  EXPECT_EQ(exitCodeOfStatus(SIGKILL), 128 + SIGKILL);
}

TEST(BatchDisplay, ReadsTheJobsProgressLines) {
  struct Case {
    std::string line;
    bool progress;
    std::string stage;
    int32_t percent;
  };
  const std::vector<Case> cases = {
      {"Video: 12%", true, "Video", 12},          {"Scanning video stream: 100%", true, "Scanning video stream", 100},
      {"40%", true, "", 40},                      {"Video: 12% - frame 3 of 25", false, "", 0},
      {"error convert to mpeg", false, "", 0},    {"%", false, "", 0},
      {"Video: 1234%", false, "", 0},             {"rate 5%", false, "", 0},
      {"Video: x: 5%", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string stage = "unchanged";
    int32_t percent = -1;
    EXPECT_EQ(BatchDisplay::parseProgress(c.line, stage, percent), c.progress) << c.line;
    if (!c.progress) continue;
    EXPECT_EQ(stage, c.stage) << c.line;
    EXPECT_EQ(percent, c.percent) << c.line;
  }
}

std::string shown(ProgressDisplay::Style style, size_t columns = 0) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  BatchDisplay display(out, style, columns);
  display.started(0, "dir/a.avi");
  display.started(1, "b.avi");
  display.progress(0, "Video", 50);
  display.message(1, "error convert to mpeg");
  display.ended(1, "failed (exit 3)");
  display.ended(0, "done");
  display.summary("2 inputs: 1 done, 1 failed.");
  std::rewind(out);
  std::string written(4096, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), out));
  std::fclose(out);
  return written;
}

TEST(BatchDisplay, PlainLinesQuietAndTheBlock) {
  EXPECT_EQ(shown(ProgressDisplay::Style::Lines),
            "dir/a.avi: started\nb.avi: started\nb.avi: error convert to mpeg\nb.avi: failed (exit 3)\n"
            "dir/a.avi: done\n2 inputs: 1 done, 1 failed.\n");
  EXPECT_EQ(shown(ProgressDisplay::Style::Quiet), "b.avi: error convert to mpeg\n");
  const std::string block = shown(ProgressDisplay::Style::Bar);
  const std::string last = "\033[1A\r\033[Jdir/a.avi: done\n2 inputs: 1 done, 1 failed.\n";
  ASSERT_GE(block.size(), last.size());
  EXPECT_EQ(block.substr(block.size() - last.size()), last) << block;
  EXPECT_NE(block.find("a.avi                Video                  [##########----------]  50%\n"
                       "b.avi                                       [--------------------]   0%\n"),
            std::string::npos)
      << block;
  // On a narrow terminal each line stays within one row.
  const std::string narrow = shown(ProgressDisplay::Style::Bar, 40);
  EXPECT_NE(narrow.find("a.avi                Video             \n"), std::string::npos) << narrow;
  EXPECT_EQ(narrow.find("[#"), std::string::npos) << narrow;
}

}  // namespace
}  // namespace quorlane::cli
