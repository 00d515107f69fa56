#pragma once
// Runs the video stage through the job driver over a clip, collecting messages and progress.
#include <functional>
#include <string>
#include <vector>

#include "engine/job/encode_settings.h"
#include "engine/job/source_callbacks.h"
#include "tests/support/test_support.h"
#include "tests/video/video_test_support.h"

namespace quorlane::test {

struct StageRun {
  int32_t result = 0;
  std::string path;
  std::vector<std::string> messages;
  std::vector<int32_t> progress;

  bool said(const std::string& text) const;
};

// One video-only job with a preset adjusted by the caller; source overrides the clip's own
// FrameSource and frames the clip's frame count.
StageRun runVideoJob(const TempDir& dir, const RgbClip& clip, TargetFormat target, bool pal,
                     const std::function<void(EncodeSettings&)>& adjust = {}, FrameSource* source = nullptr,
                     int32_t frames = -1);

// Decodes with ffmpeg and mpeg2dec; expects both to decode without a word and to agree.
YuvFrames decodeCleanly(const std::string& path, int32_t width, int32_t height);

}  // namespace quorlane::test
