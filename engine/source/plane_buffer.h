#pragma once
// The 4:2:0 picture a source serves as planes (FrameSource::fetchPlanes): Y, Cb and Cr one after
// the other in one buffer, top row first.
#include <cstdint>
#include <vector>

#include "engine/job/source_callbacks.h"
#include "platform/yuv_scaler.h"

namespace quorlane {

class PlaneBuffer {
 public:
  // Room for width x height pictures, black (Y 16, Cb and Cr 128).
  void allocate(int32_t width, int32_t height);
  void release();
  bool empty() const { return bytes_.empty(); }
  // The whole picture's planes, to draw into.
  platform::YuvPlanes planes();
  void serve(SourcePlanes& planes);

 private:
  std::vector<uint8_t> bytes_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace quorlane
