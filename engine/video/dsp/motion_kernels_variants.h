#pragma once
// The variant tables behind motionKernels(); only the table selection and the tests use them.
#include <algorithm>
#include <cstddef>

#include "engine/video/dsp/motion_kernels.h"

namespace quorlane::dsp::detail {

// The nine half-sample distances from nine calls of a sadBlock variant without a limit.
template <SadBlockFn kSadBlock>
void sadHalfNeighboursBy(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t h, int32_t out[9]) {
  for (int32_t dy = -1; dy <= 1; ++dy) {
    for (int32_t dx = -1; dx <= 1; ++dx) {
      // The whole-sample part of 2x + dx is x - 1 for dx = -1, else x.
      const uint8_t* at = ref + (dy < 0 ? -pitch : 0) + (dx < 0 ? -1 : 0);
      out[3 * (dy + 1) + dx + 1] = kSadBlock(at, cur, pitch, dx != 0, dy != 0, h, 65536);
    }
  }
}

// A map of distances row by row from a kernel of one row.
template <void (*kRow)(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, uint16_t*)>
uint16_t sadBlockMapByRows(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t h, int32_t columns,
                           int32_t rows, uint16_t* out) {
  uint16_t least = 0xFFFF;
  for (int32_t r = 0; r < rows; ++r) {
    uint16_t* row = out + static_cast<ptrdiff_t>(r) * columns;
    kRow(ref + static_cast<ptrdiff_t>(r) * pitch, cur, pitch, h, columns, row);
    for (int32_t i = 0; i < columns; ++i) least = std::min(least, row[i]);
  }
  return least;
}

// A map of reduced distances row by row from a kernel of one row.
template <void (*kRow)(const uint8_t*, const uint8_t*, int32_t, int32_t, uint16_t*)>
void sadReducedMapByRows(const uint8_t* ref, const uint8_t* block, int32_t pitch, int32_t columns, int32_t rows,
                         uint16_t* out) {
  for (int32_t r = 0; r < rows; ++r) {
    kRow(ref + static_cast<ptrdiff_t>(r) * pitch, block, pitch, columns, out + static_cast<ptrdiff_t>(r) * columns);
  }
}

// A map of reduced distances, then the fold of its rows, from the two kernels.
template <SadReducedMapFn kMap, RingMinimaFn kFold>
void sadReducedFoldBy(const uint8_t* ref, const uint8_t* block, int32_t pitch, int32_t columns, int32_t rows,
                      uint16_t* out, int32_t firstRow, int32_t centre, int32_t count, uint16_t* least) {
  kMap(ref, block, pitch, columns, rows, out);
  kFold(out, columns, rows, firstRow, centre, count, least);
}

void reduceRowPlain(const uint8_t* source, int32_t pitch, int32_t columns, uint8_t* out);

extern const MotionKernels kMotionKernelsPlain;
// The plain row of reduced distances, which the variants use for rows too short for their vectors.
void sadReducedRowPlain(const uint8_t* ref, const uint8_t* block, int32_t pitch, int32_t count, uint16_t* out);
void ringMinimaPlain(const uint16_t* rows, int32_t columns, int32_t rowCount, int32_t firstRow, int32_t centre,
                     int32_t count, uint16_t* least);
#if defined(__x86_64__)
extern const MotionKernels kMotionKernelsSse2;
extern const MotionKernels kMotionKernelsAvx2;
extern const MotionKernels kMotionKernelsAvx512;
#endif
}  // namespace quorlane::dsp::detail
