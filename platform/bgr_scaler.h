#pragma once
// Turns decoded pictures into packed BGR pictures with swscale, for the frame decoder of the AVI
// file service and the media stream reader.
#include <cstdint>

#include "platform/libav_owners.h"

namespace quorlane::platform {

// The decoded picture's sample format as swscale takes it: the plain format of a full-range ("J")
// one, fullRange set for those and for a frame marked full range.
AVPixelFormat sampleFormatOf(const AVFrame& frame, bool& fullRange);

// The scaler in `scaler` made ready (reused when it fits) for a decoded picture's format, size and
// sample range to width x height of target; full-range YUV (the "J" formats, or a frame marked full
// range) is read as such. nullptr when swscale refuses.
SwsContext* prepareScaler(ScalerPtr& scaler, const AVFrame& frame, int width, int height, AVPixelFormat target);

class BgrScaler {
 public:
  // Scales a decoded picture to width x height pixels of target (AV_PIX_FMT_BGR0 or BGR24) at
  // destination, rows `stride` bytes apart, top row first. Full-range YUV (the "J" formats, or a
  // frame marked full range) is read as such. The rows written; 0 or less when swscale refuses.
  int scale(const AVFrame& frame, int width, int height, AVPixelFormat target, uint8_t* destination, int stride);

 private:
  ScalerPtr scaler_;
};

}  // namespace quorlane::platform
