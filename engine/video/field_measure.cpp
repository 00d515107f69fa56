#include "engine/video/field_measure.h"

#include <cstddef>
#include <cstdlib>

namespace quorlane {

bool fieldsDiffer(const uint8_t* luminance, int32_t width, int32_t height, int32_t pitch) {
  int64_t otherField = 0;  // |line y - line y+1|
  int64_t sameField = 0;   // |line y - line y+2|
  for (int32_t y = 0; y + 2 < height; ++y) {
    const uint8_t* line = luminance + static_cast<ptrdiff_t>(y) * pitch;
    const uint8_t* next = line + pitch;
    const uint8_t* nextOfField = next + pitch;
    for (int32_t x = 0; x < width; ++x) {
      otherField += std::abs(line[x] - next[x]);
      sameField += std::abs(line[x] - nextOfField[x]);
    }
  }
  return otherField > sameField;
}

}  // namespace quorlane
