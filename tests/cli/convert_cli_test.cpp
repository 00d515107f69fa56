#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/convert_runs.h"
#include "tests/support/interrupt_run.h"
#include "tests/support/test_support.h"

namespace quorlane::test {
namespace {

namespace fs = std::filesystem;

TEST(QuorlaneConvert, UsageErrorsExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-x", "in.avi"},
      {"-t", "h264", "in.avi"},
      {"-t"},
      {"in.avi", "-o"},
      {"-j", "0", "a.avi"},
      {"--info", "a.avi", "b.avi"},
      {"--info"},
      {"--info", "-t", "vcd", "a.avi"},
  };
  for (const auto& arguments : cases) {
    const CommandResult result = runConvert(arguments);
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_TRUE(contains(result.output, "Usage:")) << result.output;
  }
  EXPECT_EQ(runConvert({"--help"}).exitCode, 0);
}

TEST(QuorlaneConvert, InputThatCannotBeOpenedExitsThree) {
  TempDir dir;
  const CommandResult missing = runConvert({dir.file("missing.avi")});
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_TRUE(contains(missing.output, "Convert error!")) << missing.output;

  // The engine describes a text file but cannot convert it.
  const std::string text = dir.file("notes.avi");
  writeFileBytes(text, std::vector<uint8_t>(64, 'x'));
  const CommandResult notAvi = runConvert({"-q", text});
  EXPECT_EQ(notAvi.exitCode, 3);
  EXPECT_TRUE(contains(notAvi.output, "error convert to mpeg")) << notAvi.output;
  EXPECT_FALSE(fs::exists(dir.file("notes.mpg")));
}

TEST(QuorlaneConvert, FailedJobExitsOneWithTheDialogsText) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  // 640 x 480 breaks the VideoCD constrained parameters: kept at its size, the job fails its
  // parameter check.
  const std::string input = dir.file("large.avi");
  ASSERT_EQ(runFfmpeg("-f lavfi -i testsrc2=size=640x480:rate=25 -frames:v 3 -c:v rawvideo -pix_fmt bgr24 " +
                      shellQuote(input))
                .exitCode,
            0);
  const CommandResult result = runConvert({"--keep-size", "-t", "vcd", "-o", dir.file("out.mpg"), input});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_TRUE(contains(result.output, "Can not complete the converting.\nPlease check if the input file is really "
                                      "AVI format.\nTry convert it to AVI with 'ALL to AVI' or 'ALL to DivX' first.\n"))
      << result.output;
}

TEST(QuorlaneConvert, EngineWithoutBothFacadeExportsIsRefused) {
  TempDir dir;
  const fs::path alone = dir.path() / "quorlane-convert";
  fs::copy_file(convertProgram(), alone);
  const CommandResult noLibrary = runConvert({"--info", "x.avi"}, alone.string());
  EXPECT_EQ(noLibrary.exitCode, 1);
  EXPECT_TRUE(contains(noLibrary.output, "Can not find DLL")) << noLibrary.output;

  fs::copy_file(binaryDir() + "/../tests/fake-engine/libQuorlaneDll.so", dir.path() / "libQuorlaneDll.so");
  const CommandResult noStaticExport = runConvert({"--info", "x.avi"}, alone.string());
  EXPECT_EQ(noStaticExport.exitCode, 1);
  EXPECT_TRUE(contains(noStaticExport.output, "Can not find DLL")) << noStaticExport.output;
}

// A job that succeeds (audio alone runs the audio stage only) exits 0 and leaves a stream that
// ffmpeg decodes without error.
TEST(QuorlaneConvert, SuccessfulJobExitsZero) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const std::string input = dir.file("voice.wav");
  ASSERT_EQ(runFfmpeg("-f lavfi -i sine=sample_rate=22050 -t 0.5 -c:a pcm_u8 " + shellQuote(input)).exitCode, 0);
  const CommandResult result = runConvert({"-t", "vcd", input});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(contains(result.output, "100%")) << result.output;
  const std::string output = dir.file("voice.mpg");
  ASSERT_TRUE(fs::exists(output));
  EXPECT_EQ(runCommand("ffmpeg -v error -xerror -i " + shellQuote(output) + " -f null -").exitCode, 0);
}

// The first Ctrl-C, SIGTERM or SIGHUP makes the next progress report answer stop: the job ends
// without a final report, the program exits with 128 plus the signal, the old output is as it
// was and nothing else is left.
TEST(QuorlaneConvert, StopSignalsEndTheJobAndLeaveNothingBehind) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  // Audio alone: a long job of many small blocks, so that it still runs when the signal comes.
  const std::string input = dir.file("long.wav");
  ASSERT_EQ(runFfmpeg("-f lavfi -i sine=sample_rate=8000 -t 120 -c:a pcm_u8 " + shellQuote(input)).exitCode, 0);
  const std::string output = dir.file("out.mpg");
  writeFileBytes(output, std::vector<uint8_t>(10, 'o'));

  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const InterruptedRun run = runAndInterruptAtFirstProgress(convertProgram(), {"-o", output, input}, signal);
    ASSERT_TRUE(run.signalled) << run.errors;
    ASSERT_TRUE(run.exited) << run.errors;
    EXPECT_EQ(run.exitCode, 128 + signal) << run.errors;
    EXPECT_TRUE(contains(run.errors, "Stopped.")) << run.errors;
    EXPECT_FALSE(contains(run.errors, "100%")) << run.errors;
    EXPECT_EQ(fileNamesIn(dir.path().string()), (std::vector<std::string>{"long.wav", "out.mpg"}));
    EXPECT_EQ(readFileBytes(output), std::vector<uint8_t>(10, 'o'));
  }
}

// "\tName:value\r\n" lines of an information text.
std::map<std::string, std::string> infoFields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (line.empty() || line[0] != '\t' || colon == std::string::npos) continue;
    fields[line.substr(1, colon - 1)] = line.substr(colon + 1);
  }
  return fields;
}

std::string rateText(const std::string& fraction) {
  const auto slash = fraction.find('/');
  const double rate = std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", rate);
  return text;
}

TEST(QuorlaneConvert, InfoAgreesWithFfprobe) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg", "ffprobe");
  struct Case {
    const char* name;
    std::string arguments;
    bool hasAudio;
  };
  const std::vector<Case> cases = {
      {"raw.avi",
       "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=44100 -t 0.8 -ac 2 -c:v rawvideo "
       "-pix_fmt bgr24 -c:a pcm_s16le",
       true},
      {"mjpeg.avi",
       "-f lavfi -i testsrc2=size=48x32:rate=30000/1001 -f lavfi -i sine=sample_rate=22050 -t 1 -c:v mjpeg "
       "-c:a libmp3lame -b:a 64k",
       true},
      {"mpeg4.avi", "-f lavfi -i testsrc2=size=80x64:rate=12 -t 1 -c:v mpeg4 -vtag XVID", false},
      {"u8.avi",
       "-f lavfi -i testsrc2=size=32x32:rate=15 -f lavfi -i sine=sample_rate=11025 -t 0.6 -c:v rawvideo "
       "-pix_fmt bgr24 -c:a pcm_u8",
       true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    ASSERT_EQ(runFfmpeg(c.arguments + " " + shellQuote(path)).exitCode, 0);
    const CommandResult result = runConvert({"--info", path});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ASSERT_EQ(result.output.rfind("File Type:AVI\r\n", 0), 0u) << result.output;
    const auto info = infoFields(result.output);
    const auto video = probeStreamFields(path, "v:0");
    EXPECT_EQ(info.at("Width"), video.at("width"));
    EXPECT_EQ(info.at("Height"), video.at("height"));
    EXPECT_EQ(info.at("Total Frame"), video.at("nb_frames"));
    EXPECT_EQ(info.at("Frame Rate"), rateText(video.at("r_frame_rate")));
    if (!c.hasAudio) {
      EXPECT_TRUE(contains(result.output, "Audio Info:\r\n\tNo Audio\r\n")) << result.output;
      continue;
    }
    const auto audio = probeStreamFields(path, "a:0");
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3fKHz", std::stoi(audio.at("sample_rate")) * 0.001);
    EXPECT_EQ(info.at("Sample Rate"), rate);
    EXPECT_EQ(info.at("Channel"), audio.at("channels"));
  }
}

TEST(QuorlaneConvert, InfoOnAFileThatIsNotMedia) {
  TempDir dir;
  const std::string text = dir.file("readme.txt");
  writeFileBytes(text, {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'});
  const CommandResult result = runConvert({"--info", text});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, text + " is not a media file\r\n");
}

}  // namespace
}  // namespace quorlane::test
