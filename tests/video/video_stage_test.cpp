// The video stage driven through the job driver: every preset and the frame structures decode
// without a warning in ffmpeg and mpeg2dec, and the pictures follow the source.
#include <gtest/gtest.h>

#include "engine/job/job_driver.h"
#include "engine/job/presets.h"
#include "engine/video/video_stage.h"
#include "tests/support/test_support.h"
#include "tests/video/stage_runner.h"
#include "tests/video/video_test_support.h"

namespace quorlane {
namespace {

using test::decodeCleanly;
using test::runVideoJob;
using test::StageRun;

struct PresetCase {
  const char* name;
  TargetFormat target;
  bool pal;
  int32_t width;
  int32_t height;
  int32_t anchorDistance;
  int32_t fieldPictures;
  int32_t pulldown;
};

class VideoStagePresetTest : public ::testing::TestWithParam<PresetCase> {};

TEST_P(VideoStagePresetTest, StreamDecodesCleanlyAndFollowsTheSource) {
  const PresetCase& c = GetParam();
  const int32_t frames = 18;
  // testsrc2 makes even sizes only: odd sizes are cut from a larger picture.
  const std::string lavfi = "testsrc2=size=" + std::to_string((c.width + 1) & ~1) + "x" +
                            std::to_string((c.height + 1) & ~1) + ":rate=25,noise=alls=12:allf=t,format=bgr0,crop=" +
                            std::to_string(c.width) + ":" + std::to_string(c.height) + ":0:0";
  const test::RgbClip clip = test::makeRgbClip(lavfi, c.width, c.height, frames);
  ASSERT_EQ(clip.frames.size(), static_cast<size_t>(frames));
  test::TempDir dir;
  const StageRun run = runVideoJob(dir, clip, c.target, c.pal, [&](EncodeSettings& s) {
    VideoSettings& v = s.video;
    v.anchorDistance = c.anchorDistance;
    if (c.fieldPictures) {
      v.fieldPictures = 1;
      v.progressive_sequence = 0;
      v.progressive_frame = 0;
    }
    if (c.pulldown) {
      v.pulldown = c.pulldown;
      v.progressive_frame = 1;
    }
    deriveMotionRows(v);
  });
  ASSERT_EQ(run.result, kJobSucceeded) << (run.messages.empty() ? "" : run.messages.back());
  const int32_t codedWidth = c.width & ~1;
  const int32_t codedHeight = c.height & ~1;
  const test::YuvFrames decoded = decodeCleanly(run.path, codedWidth, codedHeight);
  ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(frames));
  const test::YuvFrames source = test::makeYuvClip(lavfi + ",crop=" + std::to_string(codedWidth) + ":" +
                                                       std::to_string(codedHeight) + ":0:" + std::to_string(c.height & 1),
                                                   codedWidth, codedHeight, frames);
  for (int32_t f = 0; f < frames; ++f)
    EXPECT_GT(test::lumaPsnr(decoded, f, source, f), 28.0) << "frame " << f;
  for (int32_t percent : run.progress) EXPECT_LT(percent, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, VideoStagePresetTest,
    ::testing::Values(PresetCase{"Mpeg1Pal", kTargetMpeg1, true, 176, 144, 3, 0, 0},
                      PresetCase{"Mpeg1Ntsc", kTargetMpeg1, false, 176, 120, 3, 0, 0},
                      PresetCase{"VideoCdPal", kTargetVideoCd, true, 176, 144, 3, 0, 0},
                      PresetCase{"VideoCdNtsc", kTargetVideoCd, false, 176, 120, 1, 0, 0},
                      PresetCase{"Mpeg2Pal", kTargetMpeg2, true, 176, 144, 3, 0, 0},
                      PresetCase{"Mpeg2Ntsc", kTargetMpeg2, false, 176, 120, 1, 0, 0},
                      PresetCase{"SuperVcdPal", kTargetSuperVcd, true, 176, 144, 3, 0, 0},
                      PresetCase{"SuperVcdNtsc", kTargetSuperVcd, false, 176, 120, 3, 1, 0},
                      PresetCase{"DvdPal", kTargetDvd, true, 176, 144, 3, 1, 0},
                      PresetCase{"DvdNtsc", kTargetDvd, false, 176, 120, 3, 0, 0},
                      PresetCase{"FieldPicturesNoB", kTargetMpeg2, true, 176, 144, 1, 1, 0},
                      PresetCase{"PulldownOne", kTargetDvd, false, 176, 120, 3, 0, 1},
                      PresetCase{"PulldownTwo", kTargetMpeg2, false, 176, 120, 3, 0, 2},
                      PresetCase{"OddSizedMpeg1", kTargetMpeg1, true, 171, 117, 3, 0, 0},
                      PresetCase{"OddSizedMpeg2Fields", kTargetDvd, true, 171, 117, 3, 1, 0}),
    [](const ::testing::TestParamInfo<PresetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlane
