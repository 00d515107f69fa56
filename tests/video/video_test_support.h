#pragma once
// Helpers of the video encoder tests: decoding with real decoders, picture comparison, and a
// FrameSource over raw frames made by ffmpeg.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/job/source_callbacks.h"

namespace quorlane::test {

// Planar Y, Cb, Cr frames of one size (chroma planes chromaWidth x chromaHeight).
struct YuvFrames {
  int32_t width = 0;
  int32_t height = 0;
  int32_t chromaWidth = 0;
  int32_t chromaHeight = 0;
  std::vector<std::vector<uint8_t>> frames;

  size_t lumaSize() const { return static_cast<size_t>(width) * height; }
  size_t chromaSize() const { return static_cast<size_t>(chromaWidth) * chromaHeight; }
};

struct DecodeResult {
  int exitCode = -1;
  std::string log;  // everything the decoder said on its error output
  YuvFrames video;
};

// ffmpeg -xerror with warnings shown; frames as planar 4:2:0 (or 4:2:2 / 4:4:4 by pixelFormat).
DecodeResult decodeWithFfmpeg(const std::string& path, int32_t width, int32_t height,
                              const std::string& pixelFormat = "yuv420p");
// mpeg2dec to PGM frames (4:2:0 only), cropped to width x height.
DecodeResult decodeWithMpeg2dec(const std::string& path, int32_t width, int32_t height);

// PSNR of two byte arrays; 99 when they are equal.
double psnr(const uint8_t* a, const uint8_t* b, size_t count);
// Luminance PSNR of frame `index` of two sequences of the same size.
double lumaPsnr(const YuvFrames& a, size_t ia, const YuvFrames& b, size_t ib);

// Source frames made by ffmpeg from a lavfi description, as bgr0 bytes.
struct RgbClip {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<std::vector<uint8_t>> frames;  // top row first, 4 bytes per pixel
};
RgbClip makeRgbClip(const std::string& lavfi, int32_t width, int32_t height, int32_t frames);
// The same clip as planar 4:2:0 (or another planar format) by ffmpeg, for quality comparisons.
YuvFrames makeYuvClip(const std::string& lavfi, int32_t width, int32_t height, int32_t frames,
                      const std::string& pixelFormat = "yuv420p");

// Serves an RgbClip as the FrameSource does: rows bottom-up, frames past the end report 2.
class ClipFrameSource : public FrameSource {
 public:
  explicit ClipFrameSource(const RgbClip& clip, int32_t failAt = -1, int32_t failCode = kSourceNoMoreVideo);
  int32_t fetchFrame(int32_t outputFrame, SourceFrame& frame) override;
  int32_t fetchCount() const { return fetches_; }

 private:
  const RgbClip& clip_;
  std::vector<uint8_t> bottomUp_;
  int32_t failAt_;
  int32_t failCode_;
  int32_t fetches_ = 0;
};

// Byte offsets of every occurrence of a start code 00 00 01 xx in a stream.
std::vector<size_t> findStartCodes(const std::vector<uint8_t>& bytes, uint8_t code);

}  // namespace quorlane::test
