#pragma once
// Runs jobs through the job driver over in-memory sources, collecting messages and progress: the
// video stage alone, or with a sound track the audio stage and the multiplexer too.
#include <functional>
#include <string>
#include <vector>

#include "engine/job/encode_settings.h"
#include "engine/job/source_callbacks.h"
#include "engine/video/encoder_options.h"
#include "tests/support/test_support.h"
#include "tests/video/video_test_support.h"

namespace quorlane::test {

struct StageRun {
  int32_t result = 0;
  std::string path;       // the job's output: the video stream, or the program stream with sound
  std::string videoPath;  // the elementary streams of a job with sound (kept beside the program)
  std::string audioPath;
  std::vector<std::string> messages;
  std::vector<int32_t> progress;

  bool said(const std::string& text) const;
};

struct JobOptions {
  std::function<void(EncodeSettings&)> adjust;  // changes to the preset's settings
  FrameSource* source = nullptr;                // instead of the clip's own source
  int32_t frames = -1;                          // frames announced; -1: the clip's
  int32_t firstFrame = 0;
  int32_t stopAtReport = -1;                    // the host answers 0 to this progress report
  VideoEncoderOptions encoder;                  // threads and kernel level of the encoder
  int32_t qualityMode = 0;                      // the job option: 1 the high-quality mode
  SampleSource* samples = nullptr;              // a sound track: 16-bit stereo at audioSampleRate
  int32_t audioSampleRate = 48000;
};

// One video-only job over a clip with a preset.
StageRun runVideoJob(const TempDir& dir, const RgbClip& clip, TargetFormat target, bool pal,
                     const JobOptions& options = {});
// One job over frames of width x height (frames 0 .. frameCount - 1 announced) with a preset; with
// options.samples the sound is encoded and multiplexed too.
StageRun runJob(const TempDir& dir, FrameSource& frames, int32_t width, int32_t height, int32_t frameCount,
                TargetFormat target, bool pal, const JobOptions& options = {});

// Decodes with ffmpeg and mpeg2dec; expects both to decode without a word and to agree.
YuvFrames decodeCleanly(const std::string& path, int32_t width, int32_t height);

}  // namespace quorlane::test
