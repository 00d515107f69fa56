#include "engine/video/chroma_filters.h"

#include <algorithm>
#include <array>

namespace quorlane {

namespace {

inline uint8_t roundClip(int32_t sum) { return static_cast<uint8_t>(std::clamp((sum + 256) >> 9, 0, 255)); }

// The half-sample phase filter shared by the MPEG-1 horizontal and the progressive vertical
// decimation: taps for s[i-5] .. s[i+6].
constexpr std::array<int32_t, 12> kHalfPhaseTaps = {5, 11, -21, -37, 70, 228, 228, 70, -37, -21, 11, 5};
// Co-sited MPEG-2 horizontal filter: taps for s[i-5] .. s[i+5].
constexpr std::array<int32_t, 11> kCositedTaps = {22, 0, -52, 0, 159, 256, 159, 0, -52, 0, 22};
// Interlaced vertical filters, taps at every second row: top field s[j-10] .. s[j+12],
// bottom field s[j-9] .. s[j+13].
constexpr std::array<int32_t, 12> kTopFieldTaps = {8, 5, -30, -18, 113, 242, 192, 35, -38, -10, 11, 2};
constexpr std::array<int32_t, 12> kBottomFieldTaps = {2, 11, -10, -38, 35, 192, 242, 113, -18, -30, 5, 8};

template <size_t kTaps>
void filterRow(const uint8_t* in, uint8_t* out, int32_t width, const std::array<int32_t, kTaps>& taps,
               int32_t firstOffset) {
  const int32_t lastOffset = firstOffset + static_cast<int32_t>(kTaps) - 1;
  for (int32_t x = 0; x < width / 2; ++x) {
    const int32_t i = 2 * x;
    int32_t sum = 0;
    if (i + firstOffset >= 0 && i + lastOffset < width) {
      for (size_t t = 0; t < kTaps; ++t) sum += taps[t] * in[i + firstOffset + static_cast<int32_t>(t)];
    } else {
      for (size_t t = 0; t < kTaps; ++t) {
        sum += taps[t] * in[std::clamp(i + firstOffset + static_cast<int32_t>(t), 0, width - 1)];
      }
    }
    out[x] = roundClip(sum);
  }
}

// One output row from the input rows named by the taps (already clamped).
template <size_t kTaps>
void filterColumns(const std::array<const uint8_t*, kTaps>& rows, const std::array<int32_t, kTaps>& taps,
                   uint8_t* out, int32_t columns) {
  for (int32_t x = 0; x < columns; ++x) {
    int32_t sum = 0;
    for (size_t t = 0; t < kTaps; ++t) sum += taps[t] * rows[t][x];
    out[x] = roundClip(sum);
  }
}

}  // namespace

void filterHorizontal(const uint8_t* in, uint8_t* out, int32_t width, int32_t rows, bool mpeg2) {
  for (int32_t r = 0; r < rows; ++r) {
    if (mpeg2) {
      filterRow(in, out, width, kCositedTaps, -5);
    } else {
      filterRow(in, out, width, kHalfPhaseTaps, -5);
    }
    in += width;
    out += width / 2;
  }
}

void filterVerticalProgressive(const uint8_t* in, uint8_t* out, int32_t columns, int32_t height, int32_t firstRow,
                               int32_t endRow) {
  std::array<const uint8_t*, 12> rows{};
  for (int32_t o = firstRow; o < endRow; ++o) {
    const int32_t j = 2 * o;
    for (int32_t t = 0; t < 12; ++t) rows[t] = in + std::clamp(j - 5 + t, 0, height - 1) * columns;
    filterColumns(rows, kHalfPhaseTaps, out + o * columns, columns);
  }
}

// Output rows alternate between the fields: row j / 2 (j = 0, 4, 8, ...) from the top field around
// input row j, row j / 2 + 1 from the bottom field around input row j + 1.
void filterVerticalInterlaced(const uint8_t* in, uint8_t* out, int32_t columns, int32_t height, int32_t firstRow,
                              int32_t endRow) {
  std::array<const uint8_t*, 12> rows{};
  for (int32_t o = firstRow; o < endRow; ++o) {
    if (o % 2 == 0) {
      const int32_t j = 2 * o;
      for (int32_t t = 0; t < 12; ++t) rows[t] = in + std::clamp(j - 10 + 2 * t, 0, height - 2) * columns;
      filterColumns(rows, kTopFieldTaps, out + o * columns, columns);
    } else {
      const int32_t j = 2 * (o - 1);
      for (int32_t t = 0; t < 12; ++t) rows[t] = in + std::clamp(j - 9 + 2 * t, 1, height - 1) * columns;
      filterColumns(rows, kBottomFieldTaps, out + o * columns, columns);
    }
  }
}

}  // namespace quorlane
