// The high-quality mode over a YUV input: the fitted source's planes reach the encoder without a
// round trip through 32-bit RGB, and the decoded stream is closer to the input for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A full-range Motion JPEG input of the VideoCD size, coded in the high-quality mode from its
// planes (on one thread and on five: the same bytes) and through 32-bit frames; ffmpeg and mpeg2dec
// decode them alike.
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

  struct Run {
    bool planes;
    int32_t threads;
    std::vector<uint8_t> stream;
    double quality = 0;
  } runs[] = {{true, 1, {}}, {true, 5, {}}, {false, 5, {}}};
  for (Run& r : runs) {
    const std::string name = std::string(r.planes ? "planes" : "32-bit frames") + ", threads " + std::to_string(r.threads);
    auto source = FittedSource::open(input, {kTargetVideoCd, true, 3});
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->frameCount(), kFrames);
    ASSERT_TRUE(source->beginJob());
    ThirtyTwoBitOnly rgb(*source);
    test::TempDir out;
    test::JobOptions options;
    options.qualityMode = 1;
    options.encoder.threads = r.threads;
    const test::StageRun run = test::runJob(out, r.planes ? static_cast<FrameSource&>(*source) : rgb, kWidth,
                                            kHeight, kFrames, kTargetVideoCd, true, options);
    source->endJob();
    ASSERT_EQ(run.result, kJobSucceeded) << name;
    const test::YuvFrames decoded = test::decodeCleanly(run.path, kWidth, kHeight);
    ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(kFrames)) << name;
    r.stream = test::readFileBytes(run.path);
    r.quality = averageLumaPsnr(decoded, reference.video);
  }
  EXPECT_TRUE(runs[0].stream == runs[1].stream) << "one thread and five";
  EXPECT_GT(runs[1].quality, runs[2].quality + 0.5)
      << "from planes " << runs[1].quality << " dB, through RGB " << runs[2].quality << " dB";
}

}  // namespace
}  // namespace quorlane
