// The high-quality mode over a YUV input: the fitted source's planes reach the encoder without a
// round trip through 32-bit RGB, and the decoded stream is closer to the input for it.
#include <gtest/gtest.h>

#include <string>

#include "engine/job/job_driver.h"
#include "engine/source/fitted_source.h"
#include "tests/support/ffmpeg_inputs.h"
#include "tests/video/stage_runner.h"

namespace quorlane {
namespace {

// Serves another source's 32-bit frames only, as a source that offers no planes.
class ThirtyTwoBitOnly : public FrameSource {
 public:
  explicit ThirtyTwoBitOnly(FrameSource& inner) : inner_(inner) {}
  int32_t fetchFrame(int32_t frame, SourceFrame& out) override { return inner_.fetchFrame(frame, out); }

 private:
  FrameSource& inner_;
};

double averageLumaPsnr(const test::YuvFrames& decoded, const test::YuvFrames& input) {
  double sum = 0;
  for (size_t i = 0; i < decoded.frames.size(); ++i) sum += test::lumaPsnr(decoded, i, input, i);
  return decoded.frames.empty() ? 0 : sum / static_cast<double>(decoded.frames.size());
}

// A full-range Motion JPEG input of the VideoCD size, coded in the high-quality mode once from its
// planes and once through 32-bit frames; ffmpeg and mpeg2dec decode both alike.
TEST(YuvInput, HighModeFromPlanesIsCloserToTheInput) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg", "mpeg2dec");
  constexpr int32_t kWidth = 352, kHeight = 288, kFrames = 25;
  test::TempDir dir;
  const std::string input = test::makeWithFfmpeg(
      dir, "card.mkv",
      "-f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 25 -c:v mjpeg -q:v 3 -pix_fmt yuvj420p");
  const test::DecodeResult reference = test::decodeWithFfmpeg(input, kWidth, kHeight);
  ASSERT_EQ(reference.exitCode, 0) << reference.log;
  ASSERT_EQ(reference.video.frames.size(), static_cast<size_t>(kFrames));

  double quality[2] = {};
  for (const bool planes : {true, false}) {
    auto source = FittedSource::open(input, {kTargetVideoCd, true, 3});
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->frameCount(), kFrames);
    ASSERT_TRUE(source->beginJob());
    ThirtyTwoBitOnly rgb(*source);
    test::TempDir out;
    test::JobOptions options;
    options.qualityMode = 1;
    const test::StageRun run = test::runJob(out, planes ? static_cast<FrameSource&>(*source) : rgb, kWidth, kHeight,
                                            kFrames, kTargetVideoCd, true, options);
    source->endJob();
    ASSERT_EQ(run.result, kJobSucceeded) << (planes ? "planes" : "32-bit frames");
    const test::YuvFrames decoded = test::decodeCleanly(run.path, kWidth, kHeight);
    ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(kFrames));
    quality[planes ? 0 : 1] = averageLumaPsnr(decoded, reference.video);
  }
  EXPECT_GT(quality[0], quality[1] + 0.5) << "from planes " << quality[0] << " dB, through RGB " << quality[1] << " dB";
}

}  // namespace
}  // namespace quorlane
