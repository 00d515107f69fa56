/*
 * Portable reference versions of the motion distance measures, and the choice of a measure table
 * by kernel level. Each measure fetches every reference row through referenceRow, which applies
 * the half-sample interpolation, then adds absolute or squared differences against the current
 * block row by row. The plain table wraps its one-row and one-position kernels in the templates
 * that build maps, half-sample neighbourhoods and folds. motionKernels gives SSSE3 the SSE2 table,
 * and off x86-64 it gives the plain table for every level.
 */
#include "engine/video/dsp/motion_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "engine/video/dsp/motion_kernels_variants.h"

namespace quorlane::dsp {

namespace {

// One row of 16 reference samples, interpolated by the half-sample flags.
inline void referenceRow(const uint8_t* ref, int32_t pitch, int32_t hx, int32_t hy, int32_t out[16]) {
  // With hx set a row reads ref[16], one sample right of the block; with hy set it reads the row
  // below the block's last.
  if (hx == 0 && hy == 0) {
    for (int i = 0; i < 16; ++i) out[i] = ref[i];
  } else if (hy == 0) {
    for (int i = 0; i < 16; ++i) out[i] = (ref[i] + ref[i + 1] + 1) >> 1;
  } else if (hx == 0) {
    for (int i = 0; i < 16; ++i) out[i] = (ref[i] + ref[i + pitch] + 1) >> 1;
  } else {
    // With both flags set this is the rounded mean of four samples: 10, 11, 12 and 13 give (46 +
    // 2) >> 2 = 12.
    for (int i = 0; i < 16; ++i) out[i] = (ref[i] + ref[i + 1] + ref[i + pitch] + ref[i + pitch + 1] + 2) >> 2;
  }
}

int32_t sadBlockPlain(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t hx, int32_t hy, int32_t h,
                      int32_t limit) {
  int32_t sum = 0;
  int32_t row[16];
  for (int32_t j = 0; j < h; ++j) {
    referenceRow(ref, pitch, hx, hy, row);
    for (int i = 0; i < 16; ++i) sum += std::abs(row[i] - cur[i]);
    // The limit is checked after each whole row, so on exit the partial sum, already >= limit, is
    // returned instead of the whole block's sum.
    if (sum >= limit) break;
    ref += pitch;
    cur += pitch;
  }
  return sum;
}

void sadBlockRowPlain(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t h, int32_t count,
                      uint16_t* out) {
  // A limit of 65536 is never reached, since 16 rows of 16 differences come to at most 65,280, so
  // each sum is exact and fits uint16_t.
  for (int32_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(sadBlockPlain(ref + i, cur, pitch, 0, 0, h, 65536));
}

int32_t sseBlockPlain(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t hx, int32_t hy, int32_t h) {
  int32_t sum = 0;
  int32_t row[16];
  for (int32_t j = 0; j < h; ++j) {
    referenceRow(ref, pitch, hx, hy, row);
    for (int i = 0; i < 16; ++i) {
      const int32_t d = row[i] - cur[i];
      sum += d * d;
    }
    ref += pitch;
    cur += pitch;
  }
  return sum;
}

template <bool kSquared>
int32_t bidirectionalPlain(const uint8_t* fwd, int32_t hxf, int32_t hyf, const uint8_t* bwd, int32_t hxb,
                           int32_t hyb, const uint8_t* cur, int32_t pitch, int32_t h) {
  int32_t sum = 0;
  int32_t f[16], b[16];
  for (int32_t j = 0; j < h; ++j) {
    referenceRow(fwd, pitch, hxf, hyf, f);
    referenceRow(bwd, pitch, hxb, hyb, b);
    for (int i = 0; i < 16; ++i) {
      // The two predictions are averaged with rounding up before the difference is taken: 10 and
      // 13 give 12.
      const int32_t d = ((f[i] + b[i] + 1) >> 1) - cur[i];
      sum += kSquared ? d * d : std::abs(d);
    }
    fwd += pitch;
    bwd += pitch;
    cur += pitch;
  }
  return sum;
}

int32_t blockVariancePlain(const uint8_t* block, int32_t pitch) {
  uint32_t sum = 0, squares = 0;
  for (int j = 0; j < 16; ++j) {
    for (int i = 0; i < 16; ++i) {
      const uint32_t v = block[i];
      sum += v;
      squares += v * v;
    }
    block += pitch;
  }
  // sum is at most 65,280, so sum * sum still fits uint32_t. A flat block of 100 gives 2,560,000 -
  // (655,360,000 >> 8) = 0.
  return static_cast<int32_t>(squares - ((sum * sum) >> 8));
}

}  // namespace

namespace detail {
void sadReducedRowPlain(const uint8_t* ref, const uint8_t* block, int32_t pitch, int32_t count, uint16_t* out) {
  for (int32_t position = 0; position < count; ++position) {
    int32_t sum = 0;
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 0; i < 4; ++i) sum += std::abs(ref[j * pitch + position + i] - block[j * pitch + i]);
    // The sum is at most 16 * 255 = 4080, so the narrowing keeps it exact.
    out[position] = static_cast<uint16_t>(sum);
  }
}

void ringMinimaPlain(const uint16_t* rows, int32_t columns, int32_t rowCount, int32_t firstRow, int32_t centre,
                     int32_t count, uint16_t* least) {
  for (int32_t i = 0; i < rowCount; ++i) {
    const uint16_t* row = rows + static_cast<ptrdiff_t>(i) * columns;
    const int32_t dy = std::abs(firstRow + i);
    // A row count or more rows from the centre reaches no kept entry.
    if (dy >= count) continue;
    // The entries within reach dy all count for it, those farther out for their own reach on.
    uint16_t m = 0xFFFF;
    // m starts as the least over columns centre - dy to centre + dy, clipped to the row. For
    // example, centre 5 and dy 2 scan columns 3 to 7, then k = 3 adds columns 2 and 8, so m stays
    // a running minimum for every larger reach.
    for (int32_t j = std::max(0, centre - dy); j <= std::min(columns - 1, centre + dy); ++j) m = std::min(m, row[j]);
    least[dy] = std::min(least[dy], m);
    for (int32_t k = dy + 1; k < count; ++k) {
      if (centre - k >= 0 && centre - k < columns) m = std::min(m, row[centre - k]);
      if (centre + k >= 0 && centre + k < columns) m = std::min(m, row[centre + k]);
      least[k] = std::min(least[k], m);
    }
  }
}

void reduceRowPlain(const uint8_t* source, int32_t pitch, int32_t columns, uint8_t* out) {
  for (int32_t c = 0; c < columns; ++c) {
    int32_t sum = 0;
    for (int32_t j = 0; j < 4; ++j) {
      const uint8_t* p = source + static_cast<ptrdiff_t>(j) * pitch + 4 * c;
      sum += p[0] + p[1] + p[2] + p[3];
    }
    // This is the rounded mean of 16 samples: a sum of 2000 gives 2008 >> 4 = 125.
    out[c] = static_cast<uint8_t>((sum + 8) >> 4);
  }
}

const MotionKernels kMotionKernelsPlain = {sadBlockPlain,
                                           sadBlockMapByRows<sadBlockRowPlain>,
                                           sadHalfNeighboursBy<sadBlockPlain>,
                                           sseBlockPlain,
                                           bidirectionalPlain<false>,
                                           bidirectionalPlain<true>,
                                           blockVariancePlain,
                                           sadReducedMapByRows<sadReducedRowPlain>,
                                           ringMinimaPlain,
                                           sadReducedFoldBy<sadReducedMapByRows<sadReducedRowPlain>, ringMinimaPlain>,
                                           reduceRowPlain};
}  // namespace detail

const MotionKernels& motionKernels(KernelLevel level) {
#if defined(__x86_64__)
  switch (level) {
    case KernelLevel::Plain: return detail::kMotionKernelsPlain;
    case KernelLevel::Sse2:
    case KernelLevel::Ssse3: return detail::kMotionKernelsSse2;
    case KernelLevel::Avx2: return detail::kMotionKernelsAvx2;
    case KernelLevel::Avx512: return detail::kMotionKernelsAvx512;
  }
#else
  (void)level;
#endif
  // Reached off x86-64, and for a value outside the enumerators.
  return detail::kMotionKernelsPlain;
}

}  // namespace quorlane::dsp
