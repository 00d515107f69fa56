// quorlane-convert -t avi and -t divx follow the conversion dialog's rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/graph/avi_checks.h"
#include "tests/support/convert_runs.h"
#include "tests/support/ffmpeg_inputs.h"
#include "tests/support/interrupt_run.h"

namespace quorlane::test {
namespace {

namespace fs = std::filesystem;

// This is a 1 s, 160x120 source with a 48 kHz tone. The trailing space lets codec arguments
// follow.
constexpr const char* kClip = "-f lavfi -i testsrc2=s=160x120:r=25:d=1 -f lavfi -i sine=r=48000:d=1 ";

// The refusal goes by extension in any case (.MOV, .Swf), even though the content is Matroska. The
// command exits with 2 and writes no output.
TEST(TranscodeCli, DivxRefusesQuickTimeMovAndFlashByName) {
  TempDir dir;
  const std::string clip = makeWithFfmpeg(dir, "clip.mkv", std::string(kClip) + "-c:v libx264 -c:a aac");
  for (const char* name : {"a.mov", "b.MOV", "c.Swf"}) {
    const std::string input = dir.file(name);
    fs::copy_file(clip, input);
    const CommandResult result = runConvert({"-t", "divx", input});
    EXPECT_EQ(result.exitCode, 2) << name << result.output;
    EXPECT_TRUE(contains(result.output,
                         "This is a QuickTime MOV or Flash SWF file, Please choose \"All to AVI\" to convert it."))
        << result.output;
    EXPECT_FALSE(fs::exists(input + ".avi"));
  }
}

TEST(TranscodeCli, AviSendsQuickTimeNamesToPellucorWhichChecksFirst) {
  TempDir dir;
  // .mp4 is sent to Pellucor by -t avi, although -t divx does not refuse it. Pellucor's check
  // rejects 300 bytes of 'x', so the command exits with 3.
  for (const char* name : {"notes.mp4", "notes.MOV", "notes.swf"}) {
    const std::string input = dir.file(name);
    ASSERT_TRUE(writeFileBytes(input, std::vector<uint8_t>(300, 'x')));
    const CommandResult result = runConvert({"-t", "avi", input});
    EXPECT_EQ(result.exitCode, 3) << name << result.output;
    EXPECT_TRUE(contains(result.output, "This is not a QuickTime MOV/MP4 format file.")) << result.output;
  }
  // Any other name goes to the engine, which cannot convert the text either (its information
  // step or its start refuses it).
  const std::string text = dir.file("notes.wmv");
  ASSERT_TRUE(writeFileBytes(text, std::vector<uint8_t>(300, 'x')));
  // Any name outside the QuickTime set goes to the engine. The refusal can come from either of two
  // messages depending on which step stops it.
  const CommandResult result = runConvert({"-t", "avi", text});
  EXPECT_EQ(result.exitCode, 3) << result.output;
  EXPECT_TRUE(contains(result.output, "error convert to avi") || contains(result.output, "Convert error!"))
      << result.output;
  // No QuickTime wording shows that Pellucor was never asked.
  EXPECT_FALSE(contains(result.output, "QuickTime")) << result.output;
}

// Without -o the output is the whole input name followed by ".avi", for both routes.
TEST(TranscodeCli, ProposesTheInputNameFollowedByAvi) {
  TempDir dir;
  // clip.wmv goes through the engine and clip.MP4 through Pellucor. Both must yield MJPG in
  // clip.wmv.avi and clip.MP4.avi, with the extension's case kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"clip.wmv", "-c:v wmv2 -c:a wmav2"}, {"clip.MP4", "-c:v libx264 -c:a aac"}};
  for (const auto& [name, codecs] : cases) {
    // The container is named explicitly: asf for the .wmv file and mp4 for the other.
    const std::string input = makeWithFfmpeg(dir, name, std::string(kClip) + codecs + " -f " +
                                                            (name == "clip.wmv" ? "asf" : "mp4"));
    const CommandResult result = runConvert({"-q", "-t", "avi", input});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(probeAvi(input + ".avi").videoTag, "MJPG") << name;
  }
  const std::string input = dir.file("clip.wmv");
  // This reuses clip.wmv from the loop. -o replaces the proposed name.
  const CommandResult divx = runConvert({"-q", "-t", "divx", "-o", dir.file("copy.avi"), input});
  EXPECT_EQ(divx.exitCode, 0) << divx.output;
  EXPECT_EQ(probeAvi(dir.file("copy.avi")).videoTag, "DIVX");
}

// Ctrl-C during a transcode stops it at its next report: exit 130, no final 100%.
TEST(TranscodeCli, CtrlCStopsTheTranscode) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  // An hour of sound ensures the conversion is still running when the first progress report
  // triggers the interrupt.
  const std::string input = makeWithFfmpeg(dir, "long.flac", "-f lavfi -i sine=sample_rate=8000 -t 3600 -c:a flac");
  const InterruptedRun run =
      runAndInterruptAtFirstProgress(convertProgram(), {"-t", "avi", "-o", dir.file("out.avi"), input});
  // The child must have been interrupted and then have exited on its own with 130. A missing
  // "100%" shows it did not run to completion.
  ASSERT_TRUE(run.signalled) << run.errors;
  ASSERT_TRUE(run.exited) << run.errors;
  EXPECT_EQ(run.exitCode, 130) << run.errors;
  EXPECT_TRUE(contains(run.errors, "Stopped.")) << run.errors;
  EXPECT_FALSE(contains(run.errors, "100%")) << run.errors;
  // The interrupted output must still be a complete AVI that decodes without error.
  EXPECT_EQ(decodeStrictly(dir.file("out.avi")).exitCode, 0);
}

}  // namespace
}  // namespace quorlane::test
