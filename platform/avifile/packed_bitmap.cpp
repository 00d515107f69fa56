#include "platform/avifile/packed_bitmap.h"

#include <cstring>
#include <new>

namespace quorlane::platform {

bool PackedBitmap::allocate(int32_t width, int32_t height, int bitCount, int32_t colorCount) {
  stride_ = bitmapStride(width, bitCount);
  height_ = height;
  pixelOffset_ = static_cast<int64_t>(sizeof(BitmapInfoHeader)) + 4 * static_cast<int64_t>(colorCount);
  try {
    storage_.assign(static_cast<size_t>(pixelOffset_ + stride_ * height), 0);
  } catch (const std::bad_alloc&) {
    storage_.clear();
    return false;
  }
  BitmapInfoHeader header{};
  header.size = sizeof(BitmapInfoHeader);
  header.width = width;
  header.height = height;
  header.planes = 1;
  header.bitCount = static_cast<uint16_t>(bitCount);
  header.compression = 0;
  header.sizeImage = static_cast<uint32_t>(stride_ * height);
  header.colorsUsed = static_cast<uint32_t>(colorCount);
  std::memcpy(storage_.data(), &header, sizeof header);
  return true;
}

}  // namespace quorlane::platform
