#pragma once
// A packed device-independent bitmap in one buffer: header, colour table, pixels (bottom row first,
// rows padded to 4 bytes). Frame decoders hand these out.
#include <cstdint>
#include <vector>

#include "platform/avifile/avi_file.h"

namespace quorlane::platform {

// Largest picture side a frame decoder accepts from a stream's format.
inline constexpr int32_t kMaxFrameSide = 16384;

class PackedBitmap {
 public:
  // Allocates a zero-filled bitmap (false when the memory cannot be had).
  bool allocate(int32_t width, int32_t height, int bitCount, int32_t colorCount);

  const BitmapInfoHeader* header() const { return reinterpret_cast<const BitmapInfoHeader*>(storage_.data()); }
  uint8_t* colorTable() { return storage_.data() + sizeof(BitmapInfoHeader); }
  uint8_t* pixels() { return storage_.data() + pixelOffset_; }
  // Row y counted from the top of the picture.
  uint8_t* rowFromTop(int32_t y) { return pixels() + (height_ - 1 - y) * stride_; }
  int64_t stride() const { return stride_; }
  int64_t imageSize() const { return stride_ * height_; }
  bool empty() const { return storage_.empty(); }

 private:
  std::vector<uint8_t> storage_;
  int64_t pixelOffset_ = 0;
  int64_t stride_ = 0;
  int32_t height_ = 0;
};

}  // namespace quorlane::platform
