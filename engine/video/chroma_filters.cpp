#include "engine/video/chroma_filters.h"

#include <algorithm>
#include <array>

namespace quorlane {

namespace {

// Taps for s[i-5] .. s[i+6]. The half-sample phase filter serves the MPEG-1 horizontal and the
// progressive vertical decimation; the co-sited MPEG-2 horizontal filter has no tap at s[i+6].
constexpr std::array<int16_t, 12> kHalfPhaseTaps = {5, 11, -21, -37, 70, 228, 228, 70, -37, -21, 11, 5};
constexpr std::array<int16_t, 12> kCositedTaps = {22, 0, -52, 0, 159, 256, 159, 0, -52, 0, 22, 0};
// Interlaced vertical filters, taps at every second row: top field s[j-10] .. s[j+12],
// bottom field s[j-9] .. s[j+13].
constexpr std::array<int16_t, 12> kTopFieldTaps = {8, 5, -30, -18, 113, 242, 192, 35, -38, -10, 11, 2};
constexpr std::array<int16_t, 12> kBottomFieldTaps = {2, 11, -10, -38, 35, 192, 242, 113, -18, -30, 5, 8};

// Outputs [from, to) of a row near its ends: the samples their taps reach, the row's end samples
// standing in for the missing ones, go through the decimation kernel. At most three outputs.
void filterEdge(const uint8_t* in, uint8_t* out, int32_t width, int32_t from, int32_t to, const int16_t* taps,
                const dsp::ColourKernels& kernels) {
  constexpr int32_t kMostOutputs = 3;
  uint8_t samples[2 * kMostOutputs + 10];
  const int32_t count = to - from;
  if (count <= 0 || count > kMostOutputs) return;
  for (int32_t i = 0; i < 2 * count + 10; ++i) samples[i] = in[std::clamp(2 * from - 5 + i, 0, width - 1)];
  kernels.decimateRow(samples + 5, taps, out + from, count);
}

// One row: the outputs whose taps all fall inside the row go through the kernel in place, those
// near the ends through filterEdge.
void filterRow(const uint8_t* in, uint8_t* out, int32_t width, const std::array<int16_t, 12>& taps,
               const dsp::ColourKernels& kernels) {
  const int32_t outputs = width / 2;
  const int32_t first = std::min(3, outputs);                           // 2x - 5 >= 0
  const int32_t end = std::max(first, std::min(outputs, (width - 5) / 2));  // 2x + 6 <= width - 1
  filterEdge(in, out, width, 0, first, taps.data(), kernels);
  kernels.decimateRow(in + 2 * first, taps.data(), out + first, end - first);
  filterEdge(in, out, width, end, outputs, taps.data(), kernels);
}

}  // namespace

void filterHorizontal(const uint8_t* in, uint8_t* out, int32_t width, int32_t rows, bool mpeg2,
                      const dsp::ColourKernels& kernels) {
  for (int32_t r = 0; r < rows; ++r) {
    filterRow(in, out, width, mpeg2 ? kCositedTaps : kHalfPhaseTaps, kernels);
    in += width;
    out += width / 2;
  }
}

void filterVerticalProgressive(const uint8_t* in, uint8_t* out, int32_t columns, int32_t height, int32_t firstRow,
                               int32_t endRow, const dsp::ColourKernels& kernels) {
  const uint8_t* rows[12];
  for (int32_t o = firstRow; o < endRow; ++o) {
    const int32_t j = 2 * o;
    for (int32_t t = 0; t < 12; ++t) rows[t] = in + std::clamp(j - 5 + t, 0, height - 1) * columns;
    kernels.weightRows(rows, kHalfPhaseTaps.data(), out + o * columns, columns);
  }
}

// Output rows alternate between the fields: row j / 2 (j = 0, 4, 8, ...) from the top field around
// input row j, row j / 2 + 1 from the bottom field around input row j + 1.
void filterVerticalInterlaced(const uint8_t* in, uint8_t* out, int32_t columns, int32_t height, int32_t firstRow,
                              int32_t endRow, const dsp::ColourKernels& kernels) {
  const uint8_t* rows[12];
  for (int32_t o = firstRow; o < endRow; ++o) {
    if (o % 2 == 0) {
      const int32_t j = 2 * o;
      for (int32_t t = 0; t < 12; ++t) rows[t] = in + std::clamp(j - 10 + 2 * t, 0, height - 2) * columns;
      kernels.weightRows(rows, kTopFieldTaps.data(), out + o * columns, columns);
    } else {
      const int32_t j = 2 * (o - 1);
      for (int32_t t = 0; t < 12; ++t) rows[t] = in + std::clamp(j - 9 + 2 * t, 1, height - 1) * columns;
      kernels.weightRows(rows, kBottomFieldTaps.data(), out + o * columns, columns);
    }
  }
}

}  // namespace quorlane
