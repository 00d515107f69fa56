#include "platform/avifile/dib_frame_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/avifile/packed_bitmap.h"

namespace quorlane::platform {
namespace {

constexpr uint32_t kDibCompressions[] = {0, fourCC('D', 'I', 'B', ' '), fourCC('R', 'A', 'W', ' ')};

class DibFrameDecoder : public AviFrameDecoder {
 public:
  DibFrameDecoder(std::unique_ptr<VideoChunks> chunks, const BitmapInfoHeader& format)
      : chunks_(std::move(chunks)),
        width_(format.width),
        height_(std::abs(format.height)),
        bitCount_(format.bitCount),
        topDown_(format.height < 0) {}

  bool prepare(const BitmapInfoHeader& format) {
    const int32_t colorCount = colorTableEntries(format);
    if (!bitmap_.allocate(width_, height_, bitCount_, colorCount)) return false;
    // The stream's colour table follows its header; entries the format lacks stay black.
    const std::vector<uint8_t>& bytes = chunks_->format();
    const size_t tableStart = std::min<size_t>(std::max<size_t>(format.size, sizeof format), bytes.size());
    const size_t available = std::min<size_t>(bytes.size() - tableStart, 4 * static_cast<size_t>(colorCount));
    std::memcpy(bitmap_.colorTable(), bytes.data() + tableStart, available);
    return true;
  }

  const BitmapInfoHeader* getFrame(int32_t n) override {
    if (n < 0 || n >= chunks_->count()) return nullptr;
    const int32_t chunk = chunks_->shownChunk(n);
    if (chunk == shownChunk_) return bitmap_.header();
    if (chunk < 0) {
      std::memset(bitmap_.pixels(), 0, static_cast<size_t>(bitmap_.imageSize()));
    } else {
      if (!chunks_->read(chunk, data_)) return nullptr;
      copyPixels();
    }
    shownChunk_ = chunk;
    return bitmap_.header();
  }

 private:
  static int32_t colorTableEntries(const BitmapInfoHeader& format) {
    if (format.bitCount > 8) return 0;
    const uint32_t full = 1u << format.bitCount;
    return static_cast<int32_t>(format.colorsUsed == 0 || format.colorsUsed > full ? full : format.colorsUsed);
  }

  // Rows of the chunk in stored order; a short chunk leaves the missing rows black.
  void copyPixels() {
    const int64_t stride = bitmap_.stride();
    for (int32_t row = 0; row < height_; ++row) {
      const int32_t fromTop = topDown_ ? row : height_ - 1 - row;
      uint8_t* out = bitmap_.rowFromTop(fromTop);
      const int64_t start = row * stride;
      const int64_t available = std::clamp<int64_t>(static_cast<int64_t>(data_.size()) - start, 0, stride);
      if (available > 0) std::memcpy(out, data_.data() + start, static_cast<size_t>(available));
      if (available < stride) std::memset(out + available, 0, static_cast<size_t>(stride - available));
    }
  }

  std::unique_ptr<VideoChunks> chunks_;
  int32_t width_;
  int32_t height_;
  int bitCount_;
  bool topDown_;
  PackedBitmap bitmap_;
  std::vector<uint8_t> data_;
  int32_t shownChunk_ = -2;  // none yet
};

}  // namespace

bool isUncompressedDib(const BitmapInfoHeader& format) {
  const bool rgb = std::find(std::begin(kDibCompressions), std::end(kDibCompressions), format.compression) !=
                   std::end(kDibCompressions);
  const int bits = format.bitCount;
  return rgb && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

std::unique_ptr<AviFrameDecoder> openDibFrameDecoder(std::unique_ptr<VideoChunks> chunks, const BitmapInfoHeader& format) {
  if (!isUncompressedDib(format)) return nullptr;
  const int64_t width = format.width;
  const int64_t height = std::abs(static_cast<int64_t>(format.height));
  if (width < 1 || width > kMaxFrameSide || height < 1 || height > kMaxFrameSide) return nullptr;
  // No whole frame of a larger size can be stored in this file.
  if (bitmapStride(width, format.bitCount) * height > chunks->fileSize()) return nullptr;
  auto decoder = std::make_unique<DibFrameDecoder>(std::move(chunks), format);
  if (!decoder->prepare(format)) return nullptr;
  return decoder;
}

}  // namespace quorlane::platform
