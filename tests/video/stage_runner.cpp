#include "tests/video/stage_runner.h"

#include <gtest/gtest.h>

#include "engine/job/job_driver.h"
#include "engine/video/video_stage.h"

namespace quorlane::test {
namespace {

class VideoOnlyStages : public EncodeStages {
 public:
  explicit VideoOnlyStages(const VideoEncoderOptions& options) : options_(options) {}
  bool encodeVideo(JobContext& job) override { return encodeVideoStream(job, options_); }
  bool encodeAudio(JobContext&) override { return false; }
  bool multiplex(JobContext&, bool, bool) override { return false; }

 private:
  VideoEncoderOptions options_;
};

void collectMessage(intptr_t context, const char* text) {
  reinterpret_cast<StageRun*>(context)->messages.emplace_back(text);
}

struct ProgressRecorder {
  StageRun* run;
  int32_t stopAtReport;
};

uint8_t collectProgress(int32_t percent, intptr_t context) {
  auto* recorder = reinterpret_cast<ProgressRecorder*>(context);
  recorder->run->progress.push_back(percent);
  return static_cast<int32_t>(recorder->run->progress.size()) - 1 == recorder->stopAtReport ? 0 : 1;
}

}  // namespace

bool StageRun::said(const std::string& text) const {
  for (const std::string& m : messages)
    if (m.find(text) != std::string::npos) return true;
  return false;
}

StageRun runVideoJob(const TempDir& dir, const RgbClip& clip, TargetFormat target, bool pal, const JobOptions& options) {
  StageRun run;
  EngineState engine;
  resetRequestDefaults(engine, platform::CpuFeatures{});
  selectPreset(engine, target, pal);
  if (options.adjust) options.adjust(engine.record);
  const DiagnosticSink sink(collectMessage, reinterpret_cast<intptr_t>(&run));
  engine.job.sink = &sink;
  engine.job.options.qualityMode = options.qualityMode;
  ProgressRecorder recorder{&run, options.stopAtReport};
  engine.job.progressCallback = collectProgress;
  engine.job.progressContext = reinterpret_cast<intptr_t>(&recorder);
  EncodeRequest request;
  request.hasVideo = 1;
  request.frameWidth = clip.width;
  request.frameHeight = clip.height;
  request.firstFrame = options.firstFrame;
  request.lastFrame = (options.frames < 0 ? static_cast<int32_t>(clip.frames.size()) : options.frames) - 1;
  run.path = dir.file(usesMpeg2Syntax(target) ? "out.m2v" : "out.m1v");
  request.outputPath = run.path;
  ClipFrameSource clipSource(clip);
  SourceCallbacks callbacks;
  callbacks.frames = options.source ? options.source : &clipSource;
  VideoOnlyStages stages(options.encoder);
  run.result = runEncodeJob(engine, request, callbacks, stages);
  return run;
}

YuvFrames decodeCleanly(const std::string& path, int32_t width, int32_t height) {
  const DecodeResult ffmpeg = decodeWithFfmpeg(path, width, height);
  EXPECT_EQ(ffmpeg.exitCode, 0) << ffmpeg.log;
  EXPECT_EQ(ffmpeg.log, "");
  const DecodeResult libmpeg2 = decodeWithMpeg2dec(path, width, height);
  EXPECT_EQ(libmpeg2.exitCode, 0) << libmpeg2.log;
  EXPECT_EQ(libmpeg2.video.frames.size(), ffmpeg.video.frames.size());
  for (size_t f = 0; f < std::min(libmpeg2.video.frames.size(), ffmpeg.video.frames.size()); ++f) {
    const auto& a = ffmpeg.video.frames[f];
    EXPECT_GT(psnr(a.data(), libmpeg2.video.frames[f].data(), a.size()), 50.0) << "decoders differ at " << f;
  }
  return ffmpeg.video;
}

}  // namespace quorlane::test
