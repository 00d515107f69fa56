#include <gtest/gtest.h>

#include <string>

#include "tests/support/ffmpeg_inputs.h"

namespace quorlane::test {
namespace {

// A host written in C against the exported names and slot numbers alone plays an MP4 file and a
// WAVE file, on a machine without a sound device (no SDL driver) or a display.
TEST(ForeignPlayerHost, PlaysThroughTheExportedFactoryAndSlots) {
  ASSERT_TRUE(haveTool("ffmpeg")) << "ffmpeg makes the inputs";
  TempDir dir;
  const std::string video = makeWithFfmpeg(
      dir, "clip.mp4",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i sine=frequency=440:duration=3 "
      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a libmp3lame -b:a 128k");
  const std::string sound = makeWithFfmpeg(dir, "tone.wav", "-f lavfi -i sine=frequency=440:duration=1 -c:a pcm_s16le");
  const CommandResult run = runCommand("env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=none " +
                                       shellQuote(QUORLANE_FOREIGN_PLAYER_HOST) + " " +
                                       shellQuote(binaryDir() + "/libQuorlaneDll.so") + " " + shellQuote(video) +
                                       " 3000 " + shellQuote(sound));
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
}  // namespace quorlane::test
