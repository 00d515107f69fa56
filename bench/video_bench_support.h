#pragma once
// What the video benchmarks share: commands, a raw-file frame source and the luma PSNR of a
// decoded stream against its planar source.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/job/job_context.h"
#include "engine/job/presets.h"
#include "engine/job/source_callbacks.h"
#include "platform/files.h"

namespace quorlane::bench {

using quorlane::FrameSource;
using quorlane::SourceFrame;

inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames of a raw bgr0 file (top row first), served bottom row first as the FrameSource does.
class RawFileSource : public FrameSource {
 public:
  RawFileSource(const std::string& path, int32_t width, int32_t height)
      : fd_(::open(path.c_str(), O_RDONLY)), width_(width), height_(height),
        topDown_(static_cast<size_t>(width) * height * 4), bottomUp_(topDown_.size()) {}
  ~RawFileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int32_t fetchFrame(int32_t frame, SourceFrame& out) override {
    const off_t offset = static_cast<off_t>(frame) * static_cast<off_t>(topDown_.size());
    if (::pread(fd_, topDown_.data(), topDown_.size(), offset) != static_cast<ssize_t>(topDown_.size()))
      return quorlane::kSourceNoMoreVideo;
    const size_t row = static_cast<size_t>(width_) * 4;
    for (int32_t y = 0; y < height_; ++y)
      std::memcpy(&bottomUp_[(height_ - 1 - y) * row], &topDown_[y * row], row);
    out.pixels = bottomUp_.data();
    out.pitch = static_cast<int32_t>(row);
    out.repeatCount = 0;
    return quorlane::kSourceOk;
  }

 private:
  int fd_;
  int32_t width_, height_;
  std::vector<uint8_t> topDown_, bottomUp_;
};

inline std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Mean luma PSNR of a stream decoded by ffmpeg against the planar 4:2:0 source.
inline double lumaPsnr(const std::string& stream, const std::string& source, int32_t width, int32_t height,
                const std::string& work) {
  const std::string decoded = work + ".decoded.yuv";
  if (!run("ffmpeg -nostdin -v error -y -i '" + stream + "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" +
           decoded + "'"))
    return NAN;
  const std::vector<uint8_t> a = readAll(decoded), b = readAll(source);
  quorlane::platform::removeFile(decoded);
  const size_t frameSize = static_cast<size_t>(width) * height * 3 / 2;
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t frames = std::min(a.size(), b.size()) / frameSize;
  double sum = 0;
  for (size_t f = 0; f < frames; ++f) {
    double error = 0;
    for (size_t i = 0; i < luma; ++i) {
      const double d = static_cast<double>(a[f * frameSize + i]) - b[f * frameSize + i];
      error += d * d;
    }
    sum += error == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * luma / error);
  }
  return frames ? sum / frames : NAN;
}

// A video-only job over frames 0..frames-1 of a PAL preset, written to stream.
inline void prepareVideoJob(quorlane::JobContext& job, quorlane::TargetFormat target, int32_t width, int32_t height,
                            int32_t frames, const std::string& stream) {
  std::string unusedName;
  quorlane::applyPreset(job.params, target, true, true, unusedName);
  job.horizontal_size = width;
  job.vertical_size = height;
  job.firstFrame = 0;
  job.frameCount = frames;
  job.videoStreamName = stream;
}

}  // namespace quorlane::bench
