#pragma once
// Turns decoded YUV pictures into planar 4:2:0 pictures in the video range (Y 16..235, Cb and Cr
// 16..240) with swscale, for the encoder's YUV input.
#include <cstddef>
#include <cstdint>

#include "platform/libav_owners.h"

namespace quorlane::platform {

// The planes of a 4:2:0 picture, top row first: luma width x height, chroma (width + 1) / 2 x
// (height + 1) / 2.
struct YuvPlanes {
  uint8_t* data[3] = {};
  ptrdiff_t pitch[3] = {};
};

// True for a decoded picture of YUV or grey samples (not RGB, paletted or Bayer).
bool holdsYuv(const AVFrame& frame);

class YuvScaler {
 public:
  // Scales (bicubic) a decoded YUV or grey picture to width x height at planes. The chroma samples
  // sit on the left one of two luma columns (MPEG-2) with chromaLeft, else midway between them
  // (MPEG-1); vertically midway between two luma rows either way.
  // Full-range samples (the "J" formats, or a frame marked full range) are brought to the video
  // range. The picture's own siting is the frame's; unmarked, the "J" formats' chroma is taken as
  // centred and the others' as on the left column. False when swscale refuses.
  bool scale(const AVFrame& frame, const YuvPlanes& planes, int width, int height, bool chromaLeft);

 private:
  struct Shape {
    int sourceWidth = 0, sourceHeight = 0, sourceFormat = -1;
    bool fullRange = false;
    int sourceX = 0, sourceY = 0;  // chroma position, 1/256 of a luma sample; -513 swscale's own
    int width = 0, height = 0;
    bool chromaLeft = false;
    bool operator==(const Shape&) const = default;
  };
  bool prepare(const Shape& shape);

  ScalerPtr scaler_;
  Shape shape_;
};

}  // namespace quorlane::platform
