#include "engine/source/bitmap_to_rgb32.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quorlane {
namespace {

constexpr uint32_t kUncompressed = 0;

struct PaletteView {
  const uint8_t* entries = nullptr;  // blue, green, red, reserved
  uint32_t count = 0;
};

uint32_t paletteEntryCount(const platform::BitmapInfoHeader& bitmap) {
  if (bitmap.colorsUsed != 0) return bitmap.colorsUsed;
  return bitmap.bitCount <= 8 ? 1u << bitmap.bitCount : 0u;
}

// The colour table follows the header; the pixels follow the table.
PaletteView paletteOf(const platform::BitmapInfoHeader& bitmap) {
  return {reinterpret_cast<const uint8_t*>(&bitmap) + bitmap.size, paletteEntryCount(bitmap)};
}

const uint8_t* pixelsAfter(const PaletteView& palette) {
  return palette.entries + 4 * static_cast<size_t>(palette.count);
}

void writeFromPalette(uint8_t* out, const PaletteView& palette, uint32_t index) {
  if (index >= palette.count) return;  // an index past the table stays black
  const uint8_t* entry = palette.entries + 4 * index;
  out[0] = entry[0];
  out[1] = entry[1];
  out[2] = entry[2];
}

void convertRow(const uint8_t* in, uint8_t* out, int32_t pixels, uint16_t bitCount, const PaletteView& palette) {
  switch (bitCount) {
    case 1:
      for (int32_t x = 0; x < pixels; ++x, out += 4) writeFromPalette(out, palette, (in[x / 8] >> (7 - x % 8)) & 1u);
      break;
    case 4:
      for (int32_t x = 0; x < pixels; ++x, out += 4) {
        const uint8_t byte = in[x / 2];
        writeFromPalette(out, palette, (x % 2 == 0) ? byte >> 4 : byte & 0x0F);
      }
      break;
    case 8:
      for (int32_t x = 0; x < pixels; ++x, out += 4) writeFromPalette(out, palette, in[x]);
      break;
    case 16:
      for (int32_t x = 0; x < pixels; ++x, out += 4) {
        const uint32_t v = in[2 * x] | (static_cast<uint32_t>(in[2 * x + 1]) << 8);
        out[0] = static_cast<uint8_t>((v << 3) & 0xF8);
        out[1] = static_cast<uint8_t>((v >> 2) & 0xF8);
        out[2] = static_cast<uint8_t>((v >> 7) & 0xF8);
      }
      break;
    case 24:
      for (int32_t x = 0; x < pixels; ++x, out += 4, in += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      }
      break;
    case 32:
      std::memcpy(out, in, static_cast<size_t>(pixels) * 4);
      break;
    default:
      break;
  }
}

}  // namespace

bool conversionCoversPicture(const platform::BitmapInfoHeader& bitmap, const Rgb32Picture& picture) {
  return bitmap.compression == kUncompressed && bitmap.bitCount == 32 && bitmap.width == picture.width &&
         std::abs(bitmap.height) == picture.height;
}

const uint8_t* rgb32PixelsOf(const platform::BitmapInfoHeader& bitmap, int32_t width, int32_t height) {
  const bool same = bitmap.compression == kUncompressed && bitmap.bitCount == 32 && bitmap.width == width &&
                    bitmap.height == height && height > 0;
  return same ? pixelsAfter(paletteOf(bitmap)) : nullptr;
}

void convertBitmapToRgb32(const platform::BitmapInfoHeader& bitmap, const Rgb32Picture& picture) {
  if (bitmap.compression != kUncompressed || bitmap.width <= 0 || bitmap.height == 0) return;
  const PaletteView palette = paletteOf(bitmap);
  const uint8_t* pixels = pixelsAfter(palette);

  const int64_t stride = platform::bitmapStride(bitmap.width, bitmap.bitCount);
  const bool topDown = bitmap.height < 0;
  const int32_t sourceRows = std::abs(bitmap.height);
  const int32_t rows = std::min(sourceRows, picture.height);
  const int32_t columns = std::min(bitmap.width, picture.width);
  const size_t outStride = static_cast<size_t>(picture.width) * 4;
  for (int32_t row = 0; row < rows; ++row) {
    // row counts from the bottom of the picture
    const int64_t sourceRow = topDown ? sourceRows - 1 - row : row;
    convertRow(pixels + sourceRow * stride, picture.pixels + row * outStride, columns, bitmap.bitCount, palette);
  }
}

}  // namespace quorlane
