#include "engine/source/plane_buffer.h"

#include <algorithm>

namespace quorlane {

void PlaneBuffer::allocate(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  const size_t lumaSize = static_cast<size_t>(width) * height;
  const size_t chromaSize = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  bytes_.assign(lumaSize + 2 * chromaSize, 128);
  std::fill_n(bytes_.begin(), lumaSize, uint8_t{16});
}

void PlaneBuffer::release() {
  bytes_.clear();
  bytes_.shrink_to_fit();
}

platform::YuvPlanes PlaneBuffer::planes() {
  const int32_t chromaWidth = (width_ + 1) / 2;
  uint8_t* y = bytes_.data();
  uint8_t* cb = y + static_cast<size_t>(width_) * height_;
  uint8_t* cr = cb + static_cast<size_t>(chromaWidth) * ((height_ + 1) / 2);
  return {{y, cb, cr}, {width_, chromaWidth, chromaWidth}};
}

void PlaneBuffer::serve(SourcePlanes& planes) {
  const platform::YuvPlanes picture = this->planes();
  for (int plane = 0; plane < 3; ++plane) {
    planes.data[plane] = picture.data[plane];
    planes.pitch[plane] = static_cast<int32_t>(picture.pitch[plane]);
  }
}

}  // namespace quorlane
