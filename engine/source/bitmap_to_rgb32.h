#pragma once
#include <cstdint>

#include "platform/avifile/avi_file.h"

namespace quorlane {

// Picture of 32-bit pixels (blue, green, red, 0), bottom row first, rows of width x 4 bytes.
struct Rgb32Picture {
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// Converts a packed device-independent bitmap (header, colour table, pixels) into the picture,
// which the caller has cleared. 1-, 4- and 8-bit pixels go through the colour table, 16-bit pixels
// are 5-5-5, 24- and 32-bit pixels are copied; a compressed bitmap or another depth leaves the
// picture black. A bitmap of another size fills the overlapping bottom-left part only; a top-down
// bitmap (negative height) is turned bottom row first like the others.
void convertBitmapToRgb32(const platform::BitmapInfoHeader& bitmap, const Rgb32Picture& picture);

// True when the conversion writes every byte of the picture (an uncompressed 32-bit bitmap of its
// size), so that the picture need not be cleared first.
bool conversionCoversPicture(const platform::BitmapInfoHeader& bitmap, const Rgb32Picture& picture);

// The bitmap's own pixels when they already are the picture the conversion would make (an
// uncompressed 32-bit bitmap of its size, bottom row first), so that they can be used in place;
// nullptr otherwise.
const uint8_t* rgb32PixelsOf(const platform::BitmapInfoHeader& bitmap, int32_t width, int32_t height);

}  // namespace quorlane
