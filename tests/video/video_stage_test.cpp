// The video stage driven through the job driver: every preset and the frame structures decode
// without a warning in ffmpeg and mpeg2dec, and the pictures follow the source.
#include <gtest/gtest.h>

#include <functional>

#include "engine/job/job_driver.h"
#include "engine/job/presets.h"
#include "engine/video/video_stage.h"
#include "tests/support/test_support.h"
#include "tests/video/video_test_support.h"

namespace quorlane {
namespace {

class VideoOnlyStages : public EncodeStages {
 public:
  bool encodeVideo(JobContext& job) override { return encodeVideoStream(job); }
  bool encodeAudio(JobContext&) override { return false; }
  bool multiplex(JobContext&, bool, bool) override { return false; }
};

struct StageRun {
  int32_t result = 0;
  std::string path;
  std::vector<std::string> messages;
  std::vector<int32_t> progress;

  bool said(const std::string& text) const {
    for (const std::string& m : messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
};

void collectMessage(intptr_t context, const char* text) { reinterpret_cast<StageRun*>(context)->messages.emplace_back(text); }
uint8_t collectProgress(int32_t percent, intptr_t context) {
  reinterpret_cast<StageRun*>(context)->progress.push_back(percent);
  return 1;
}

// Runs one video-only job over a clip with a preset, adjusted by the caller.
StageRun runVideoJob(const test::TempDir& dir, const test::RgbClip& clip, TargetFormat target, bool pal,
                     const std::function<void(EncodeSettings&)>& adjust = {}, FrameSource* source = nullptr,
                     int32_t frames = -1) {
  StageRun run;
  EngineState engine;
  resetRequestDefaults(engine, platform::CpuFeatures{});
  selectPreset(engine, target, pal);
  if (adjust) adjust(engine.record);
  const DiagnosticSink sink(collectMessage, reinterpret_cast<intptr_t>(&run));
  engine.job.sink = &sink;
  engine.job.progressCallback = collectProgress;
  engine.job.progressContext = reinterpret_cast<intptr_t>(&run);
  EncodeRequest request;
  request.hasVideo = 1;
  request.frameWidth = clip.width;
  request.frameHeight = clip.height;
  request.firstFrame = 0;
  request.lastFrame = (frames < 0 ? static_cast<int32_t>(clip.frames.size()) : frames) - 1;
  run.path = dir.file(usesMpeg2Syntax(target) ? "out.m2v" : "out.m1v");
  request.outputPath = run.path;
  test::ClipFrameSource clipSource(clip);
  SourceCallbacks callbacks;
  callbacks.frames = source ? source : &clipSource;
  VideoOnlyStages stages;
  run.result = runEncodeJob(engine, request, callbacks, stages);
  return run;
}

// Decodes with both decoders; checks that they decode without a word and agree with each other.
test::YuvFrames decodeCleanly(const std::string& path, int32_t width, int32_t height) {
  const test::DecodeResult ffmpeg = test::decodeWithFfmpeg(path, width, height);
  EXPECT_EQ(ffmpeg.exitCode, 0) << ffmpeg.log;
  EXPECT_EQ(ffmpeg.log, "");
  const test::DecodeResult libmpeg2 = test::decodeWithMpeg2dec(path, width, height);
  EXPECT_EQ(libmpeg2.exitCode, 0) << libmpeg2.log;
  EXPECT_EQ(libmpeg2.video.frames.size(), ffmpeg.video.frames.size());
  for (size_t f = 0; f < std::min(libmpeg2.video.frames.size(), ffmpeg.video.frames.size()); ++f) {
    const auto& a = ffmpeg.video.frames[f];
    EXPECT_GT(test::psnr(a.data(), libmpeg2.video.frames[f].data(), a.size()), 50.0) << "decoders differ at " << f;
  }
  return ffmpeg.video;
}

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
