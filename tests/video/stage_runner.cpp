/*
 * Runs one encode job through the job driver with the engine's stages and gathers what the job
 * reports into a StageRun. runJob builds a fresh engine state, applies the preset and the test's
 * adjustments, and points the diagnostic sink and progress callback at objects local to the call,
 * so both contexts are valid only while runEncodeJob runs. decodeCleanly then decodes the output
 * with two external decoders and checks that they agree.
 */
#include "tests/video/stage_runner.h"

#include <gtest/gtest.h>

#include "engine/audio/audio_stage.h"
#include "engine/job/job_driver.h"
#include "engine/mux/mux_stage.h"
#include "engine/video/video_stage.h"

namespace quorlane::test {
namespace {

// The engine's stages, the video encoder run with the test's threads and kernel level.
class TestStages : public EncodeStages {
 public:
  explicit TestStages(const VideoEncoderOptions& options) : options_(options) {}
  // Each override forwards to the engine's own stage; only the video stage receives the test's
  // options.
  bool encodeVideo(JobContext& job) override { return encodeVideoStream(job, options_); }
  bool encodeAudio(JobContext& job) override { return encodeAudioStream(job); }
  bool multiplex(JobContext& job, bool takeVideo, bool takeAudio) override {
    return multiplexStreams(job, takeVideo, takeAudio);
  }

 private:
  VideoEncoderOptions options_;
};

// The context is the StageRun address registered with the sink in runJob.
void collectMessage(intptr_t context, const char* text) {
  reinterpret_cast<StageRun*>(context)->messages.emplace_back(text);
}

struct ProgressRecorder {
  StageRun* run;
  int32_t stopAtReport;
};

// Returns 0, asking the job to stop, when the report just recorded has index stopAtReport; for
// example, stopAtReport 2 stops at the third report, and -1 never matches.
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
  ClipFrameSource clipSource(clip);
  // A frames value of -1 announces every frame of the clip.
  const int32_t frames = options.frames < 0 ? static_cast<int32_t>(clip.frames.size()) : options.frames;
  // clipSource outlives the job because runJob returns before this function does.
  return runJob(dir, options.source ? *options.source : clipSource, clip.width, clip.height, frames, target, pal,
                options);
}

StageRun runJob(const TempDir& dir, FrameSource& frames, int32_t width, int32_t height, int32_t frameCount,
                TargetFormat target, bool pal, const JobOptions& options) {
  StageRun run;
  EngineState engine;
  resetRequestDefaults(engine, platform::CpuFeatures{});
  // The preset is applied over the defaults, and adjust runs after it so the test's changes win.
  selectPreset(engine, target, pal);
  const bool sound = options.samples != nullptr;
  // Both elementary streams are kept only when there is a sound track.
  engine.record.keepVideoStream = engine.record.keepAudioStream = sound ? 1 : 0;
  if (options.adjust) options.adjust(engine.record);
  const DiagnosticSink sink(collectMessage, reinterpret_cast<intptr_t>(&run));
  engine.job.sink = &sink;
  engine.job.options.qualityMode = options.qualityMode;
  ProgressRecorder recorder{&run, options.stopAtReport};
  engine.job.progressCallback = collectProgress;
  engine.job.progressContext = reinterpret_cast<intptr_t>(&recorder);
  EncodeRequest request;
  request.hasVideo = 1;
  request.frameWidth = width;
  request.frameHeight = height;
  request.firstFrame = options.firstFrame;
  // The last frame is frameCount - 1 whatever firstFrame is.
  request.lastFrame = frameCount - 1;
  const std::string videoName = usesMpeg2Syntax(target) ? "out.m2v" : "out.m1v";
  if (sound) {
    request.hasAudio = 1;
    request.audioSampleRate = options.audioSampleRate;
    request.audioBitsPerSample = 16;
    request.audioStereo = 1;
    // With sound, the job's output is the program stream, and the two elementary streams sit
    // beside it.
    run.path = dir.file("out.mpg");
    run.videoPath = dir.file(videoName);
    run.audioPath = dir.file("out.mp2");
  } else {
    run.path = dir.file(videoName);
  }
  request.outputPath = run.path;
  SourceCallbacks callbacks;
  callbacks.frames = &frames;
  callbacks.samples = options.samples;
  TestStages stages(options.encoder);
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
  // Frames are compared only up to the shorter decoder output; a count mismatch has already been
  // reported above.
  for (size_t f = 0; f < std::min(libmpeg2.video.frames.size(), ffmpeg.video.frames.size()); ++f) {
    const auto& a = ffmpeg.video.frames[f];
    EXPECT_GT(psnr(a.data(), libmpeg2.video.frames[f].data(), a.size()), 50.0) << "decoders differ at " << f;
  }
  // ffmpeg's frames are returned as the reference decode.
  return ffmpeg.video;
}

}  // namespace quorlane::test
