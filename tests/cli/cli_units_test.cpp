#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/job_monitor.h"
#include "cli/output_checks.h"
#include "cli/progress_display.h"

namespace quorlane::cli {
namespace {

TEST(CommandLine, OptionsAndDefaults) {
  const auto dvd = parseCommandLine({"in.avi"});
  ASSERT_TRUE(dvd.options);
  EXPECT_EQ(dvd.options->mode, Options::Mode::Convert);
  EXPECT_EQ(dvd.options->target, 4);
  EXPECT_TRUE(dvd.options->pal);
  EXPECT_FALSE(dvd.options->output);

  const auto vcd = parseCommandLine({"-t", "vcd", "--ntsc", "-o", "x.mpg", "-v", "-q", "in.avi"});
  ASSERT_TRUE(vcd.options);
  EXPECT_EQ(vcd.options->target, 1);
  EXPECT_FALSE(vcd.options->pal);
  EXPECT_EQ(vcd.options->output, "x.mpg");
  EXPECT_TRUE(vcd.options->verbose && vcd.options->quiet);
  EXPECT_EQ(vcd.options->input, "in.avi");

  EXPECT_EQ(vcd.options->qualityMode, 0);

  const auto high = parseCommandLine({"--quality", "high", "in.avi"});
  ASSERT_TRUE(high.options);
  EXPECT_EQ(high.options->qualityMode, 1);
  const auto standard = parseCommandLine({"--quality", "high", "--quality", "standard", "in.avi"});
  ASSERT_TRUE(standard.options);
  EXPECT_EQ(standard.options->qualityMode, 0);
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--quality", "best", "in.avi"},
                                              std::vector<std::string>{"in.avi", "--quality"},
                                              std::vector<std::string>{"--info", "in.avi", "--quality", "high"}})
    EXPECT_FALSE(parseCommandLine(bad).options) << bad[1];

  const auto info = parseCommandLine({"--info", "file.mpg"});
  ASSERT_TRUE(info.options);
  EXPECT_EQ(info.options->mode, Options::Mode::Info);
  EXPECT_EQ(info.options->input, "file.mpg");
}

struct MonitorCase {
  const char* name;
  std::vector<int32_t> reports;
  int stopBeforeReport;  // index of the report before which Ctrl-C comes, -1 never
  std::vector<bool> expectedAnswers;
  JobOutcome expectedOutcome;
};

TEST(JobMonitor, AnswersLikeTheConversionDialog) {
  const std::vector<MonitorCase> cases = {
      {"success", {0, 50, 99, 100}, -1, {true, true, true, true}, JobOutcome::Succeeded},
      {"a failure", {0, 10, -1}, -1, {true, true, false}, JobOutcome::Failed},
      {"a stop answers the next report", {0, 10, 20}, 1, {true, false, false}, JobOutcome::Stopped},
      {"-1 wins over a stop", {0, -1}, 1, {true, false}, JobOutcome::Failed},
  };
  for (const MonitorCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> shown;
    JobMonitor monitor([&shown](int32_t p) { shown.push_back(p); });
    std::vector<bool> answers;
    for (size_t i = 0; i < c.reports.size(); ++i) {
      if (static_cast<int>(i) == c.stopBeforeReport) monitor.requestStop();
      answers.push_back(JobMonitor::progressCallback(c.reports[i], reinterpret_cast<intptr_t>(&monitor)) != 0);
    }
    EXPECT_EQ(answers, c.expectedAnswers);
    EXPECT_EQ(monitor.waitForEnd(), c.expectedOutcome);
  }
}

TEST(ProgressDisplay, StageNamesFromStatusTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Video: 12% - frame 3 of 25,  2.0fps,  0hr 0min left,  cur/est size: 0/0MB", "Video"},
      {"Audio: 5% - frame 1 of 25.", "Audio"},
      {"Scanning video stream: 40% - byte offset 100 of 250.", "Scanning video stream"},
      {"Multiplexing: 0% - 0 of 10  A/V units.", "Multiplexing"},
      {"  Could not get frame # 3, error code 4.", ""},
      {"Note: nothing here", ""},
      {"100%", ""},
  };
  for (const auto& [text, stage] : cases) EXPECT_EQ(ProgressDisplay::stageOf(text), stage) << text;
}

TEST(ProgressDisplay, PlainLinesOnePerChange) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ProgressDisplay display(out, ProgressDisplay::Style::Lines);
  display.message("Video: 0% - frame 0 of 4", false);
  display.progress(0);
  display.progress(0);
  display.message("Video: 50% - frame 2 of 4", true);
  display.progress(50);
  display.message("Audio: 0% - frame 0 of 4.", false);
  display.progress(0);
  display.progress(100);
  std::rewind(out);
  std::string written(4096, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), out));
  std::fclose(out);
  EXPECT_EQ(written, "Video: 0%\nVideo: 50% - frame 2 of 4\nVideo: 50%\nAudio: 0%\nAudio: 100%\n");
}

// A stream whose reader has gone (a closed pipe) stops the display; nothing more is written.
TEST(ProgressDisplay, StopsAfterAFailedWrite) {
  std::FILE* readOnly = std::fopen("/dev/null", "r");
  ASSERT_NE(readOnly, nullptr);
  ProgressDisplay display(readOnly, ProgressDisplay::Style::Lines);
  display.progress(10);
  EXPECT_NE(std::ferror(readOnly), 0);
  std::clearerr(readOnly);
  display.progress(20);
  display.message("Video: 30% - frame 3 of 10", true);
  display.finish();
  EXPECT_EQ(std::ferror(readOnly), 0) << "written to after the failure";
  std::fclose(readOnly);
}

// The output without -o: ".mpg" in place of the extension of the file name only.
TEST(OutputChecks, DefaultOutputReplacesTheExtensionOfTheFileName) {
  EXPECT_EQ(defaultOutputFor("clip.avi"), "clip.mpg");
  EXPECT_EQ(defaultOutputFor("/films/clip.x.avi"), "/films/clip.x.mpg");
  EXPECT_EQ(defaultOutputFor("Holiday.2024/clip"), "Holiday.2024/clip.mpg");
  EXPECT_EQ(defaultOutputFor("./clip"), "./clip.mpg");
}

}  // namespace
}  // namespace quorlane::cli
