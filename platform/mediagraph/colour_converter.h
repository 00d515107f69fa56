#pragma once
// The graph's "Color Space Convert": decoded pictures to the compressor's pixel format and picture
// size, each into a new picture buffer (the compressor may still hold the previous one).
#include "platform/libav_owners.h"

namespace quorlane::platform::mediagraph {

class ColourConverter {
 public:
  ColourConverter(int width, int height, AVPixelFormat format) : width_(width), height_(height), format_(format) {}
  // nullptr when the picture cannot be converted.
  FramePtr convert(const AVFrame& frame);

 private:
  int width_;
  int height_;
  AVPixelFormat format_;
  ScalerPtr scaler_;
};

}  // namespace quorlane::platform::mediagraph
