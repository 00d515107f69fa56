// SSE2, AVX2 and AVX-512 variants of the distance measures; see motion_kernels.h for their contract.
#include "engine/video/dsp/motion_kernels_variants.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/video/dsp/simd_target.h"

namespace quorlane::dsp {

namespace {

// Interpolation modes: hx + 2 * hy.
constexpr int kWhole = 0, kHalfX = 1, kHalfY = 2, kHalfXY = 3;

inline int modeOf(int32_t hx, int32_t hy) { return hx + 2 * hy; }

// ---------------------------------------------------------------- SSE2: one row per register

QUORLANE_TARGET_SSE2 inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

template <int kMode>
QUORLANE_TARGET_SSE2 inline __m128i referenceRow(const uint8_t* ref, int32_t pitch) {
  if constexpr (kMode == kWhole) {
    return load16(ref);
  } else if constexpr (kMode == kHalfX) {
    return _mm_avg_epu8(load16(ref), load16(ref + 1));
  } else if constexpr (kMode == kHalfY) {
    return _mm_avg_epu8(load16(ref), load16(ref + pitch));
  } else {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = load16(ref), b = load16(ref + 1), c = load16(ref + pitch), d = load16(ref + pitch + 1);
    const __m128i two = _mm_set1_epi16(2);
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                               _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                               _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
    return _mm_packus_epi16(lo, hi);
  }
}

QUORLANE_TARGET_SSE2 inline __m128i referenceRowAny(const uint8_t* ref, int32_t pitch, int mode) {
  switch (mode) {
    case kWhole: return referenceRow<kWhole>(ref, pitch);
    case kHalfX: return referenceRow<kHalfX>(ref, pitch);
    case kHalfY: return referenceRow<kHalfY>(ref, pitch);
    default: return referenceRow<kHalfXY>(ref, pitch);
  }
}

// Sum of the two 64-bit halves of a psadbw accumulator.
QUORLANE_TARGET_SSE2 inline int32_t sadTotal(__m128i acc) {
  return _mm_cvtsi128_si32(_mm_add_epi32(acc, _mm_srli_si128(acc, 8)));
}
QUORLANE_TARGET_SSE2 inline int32_t sumOfInts(__m128i acc) {
  acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 8));
  acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 4));
  return _mm_cvtsi128_si32(acc);
}

// Squared differences of 16 bytes, added as four 32-bit sums.
QUORLANE_TARGET_SSE2 inline __m128i squaredDifferences(__m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i dlo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  const __m128i dhi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
  return _mm_add_epi32(_mm_madd_epi16(dlo, dlo), _mm_madd_epi16(dhi, dhi));
}

// Early exit every second row (h is 8 or 16).
template <int kMode>
QUORLANE_TARGET_SSE2 int32_t sadBlockSse2Mode(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t h,
                                              int32_t limit) {
  __m128i acc = _mm_setzero_si128();
  int32_t sum = 0;
  for (int32_t j = 0; j < h; j += 2) {
    acc = _mm_add_epi64(acc, _mm_sad_epu8(referenceRow<kMode>(ref, pitch), load16(cur)));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(referenceRow<kMode>(ref + pitch, pitch), load16(cur + pitch)));
    sum = sadTotal(acc);
    if (sum >= limit) break;
    ref += 2 * pitch;
    cur += 2 * pitch;
  }
  return sum;
}

QUORLANE_TARGET_SSE2 int32_t sadBlockSse2(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t hx,
                                          int32_t hy, int32_t h, int32_t limit) {
  switch (modeOf(hx, hy)) {
    case kWhole: return sadBlockSse2Mode<kWhole>(ref, cur, pitch, h, limit);
    case kHalfX: return sadBlockSse2Mode<kHalfX>(ref, cur, pitch, h, limit);
    case kHalfY: return sadBlockSse2Mode<kHalfY>(ref, cur, pitch, h, limit);
    default: return sadBlockSse2Mode<kHalfXY>(ref, cur, pitch, h, limit);
  }
}

// The current block stays in registers while the reference block moves along the row.
template <int kRows>
QUORLANE_TARGET_SSE2 void sadBlockRowSse2Rows(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t count,
                                              uint16_t* out) {
  __m128i rows[kRows];
  for (int32_t j = 0; j < kRows; ++j) rows[j] = load16(cur + j * pitch);
  for (int32_t i = 0; i < count; ++i) {
    __m128i acc = _mm_sad_epu8(load16(ref + i), rows[0]);
    for (int32_t j = 1; j < kRows; ++j) acc = _mm_add_epi64(acc, _mm_sad_epu8(load16(ref + i + j * pitch), rows[j]));
    out[i] = static_cast<uint16_t>(sadTotal(acc));
  }
}

QUORLANE_TARGET_SSE2 void sadBlockRowSse2(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t h,
                                          int32_t count, uint16_t* out) {
  if (h == 16) {
    sadBlockRowSse2Rows<16>(ref, cur, pitch, count, out);
  } else {
    sadBlockRowSse2Rows<8>(ref, cur, pitch, count, out);
  }
}

QUORLANE_TARGET_SSE2 int32_t sseBlockSse2(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t hx,
                                          int32_t hy, int32_t h) {
  const int mode = modeOf(hx, hy);
  __m128i acc = _mm_setzero_si128();
  for (int32_t j = 0; j < h; ++j) {
    acc = _mm_add_epi32(acc, squaredDifferences(referenceRowAny(ref, pitch, mode), load16(cur)));
    ref += pitch;
    cur += pitch;
  }
  return sumOfInts(acc);
}

template <bool kSquared>
QUORLANE_TARGET_SSE2 int32_t bidirectionalSse2(const uint8_t* fwd, int32_t hxf, int32_t hyf, const uint8_t* bwd,
                                               int32_t hxb, int32_t hyb, const uint8_t* cur, int32_t pitch,
                                               int32_t h) {
  const int modeF = modeOf(hxf, hyf), modeB = modeOf(hxb, hyb);
  __m128i acc = _mm_setzero_si128();
  for (int32_t j = 0; j < h; ++j) {
    const __m128i prediction =
        _mm_avg_epu8(referenceRowAny(fwd, pitch, modeF), referenceRowAny(bwd, pitch, modeB));
    if constexpr (kSquared) {
      acc = _mm_add_epi32(acc, squaredDifferences(prediction, load16(cur)));
    } else {
      acc = _mm_add_epi64(acc, _mm_sad_epu8(prediction, load16(cur)));
    }
    fwd += pitch;
    bwd += pitch;
    cur += pitch;
  }
  return kSquared ? sumOfInts(acc) : sadTotal(acc);
}

QUORLANE_TARGET_SSE2 int32_t blockVarianceSse2(const uint8_t* block, int32_t pitch) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero, squares = zero;
  for (int j = 0; j < 16; ++j) {
    const __m128i row = load16(block);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(row, zero));
    const __m128i lo = _mm_unpacklo_epi8(row, zero), hi = _mm_unpackhi_epi8(row, zero);
    squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    block += pitch;
  }
  const uint32_t sum = static_cast<uint32_t>(sadTotal(sums));
  return static_cast<int32_t>(static_cast<uint32_t>(sumOfInts(squares)) - ((sum * sum) >> 8));
}

QUORLANE_TARGET_SSE2 inline int32_t load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Eight positions per step, each of the 16 block samples against eight reference samples; a last
// step that would pass the end is moved back to end at the last position.
QUORLANE_TARGET_SSE2 void sadReducedRowSse2(const uint8_t* ref, const uint8_t* block, int32_t pitch, int32_t count,
                                            uint16_t* out) {
  if (count < 8) {
    detail::sadReducedRowPlain(ref, block, pitch, count, out);
    return;
  }
  __m128i samples[16];
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 4; ++i) samples[4 * j + i] = _mm_set1_epi8(static_cast<char>(block[j * pitch + i]));
  const __m128i zero = _mm_setzero_si128();
  for (int32_t x = 0; x < count; x += 8) {
    x = std::min(x, count - 8);
    __m128i sums = zero;
    for (int32_t j = 0; j < 4; ++j) {
      for (int32_t i = 0; i < 4; ++i) {
        const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ref + j * pitch + x + i));
        const __m128i s = samples[4 * j + i];
        const __m128i difference = _mm_or_si128(_mm_subs_epu8(r, s), _mm_subs_epu8(s, r));
        sums = _mm_add_epi16(sums, _mm_unpacklo_epi8(difference, zero));
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), sums);
  }
}

// Unsigned 16-bit minimum: a - (a - b saturated).
QUORLANE_TARGET_SSE2 inline __m128i minU16(__m128i a, __m128i b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }

// Entries of a row at j = first + lane (lane < 8), 0xFFFF where j lies outside the row.
QUORLANE_TARGET_SSE2 inline __m128i rowEntries(const uint16_t* row, int32_t columns, int32_t first) {
  const __m128i j = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(first)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
  const __m128i outside = _mm_or_si128(_mm_cmplt_epi16(j, _mm_setzero_si128()),
                                       _mm_cmpgt_epi16(j, _mm_set1_epi16(static_cast<int16_t>(columns - 1))));
  return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + first)), outside);
}

// Lane k: the lesser of the entries at centre - reach - k and centre + reach + k.
QUORLANE_TARGET_SSE2 inline __m128i entriesAtReach(const uint16_t* row, int32_t columns, int32_t centre,
                                                   int32_t reach) {
  const __m128i left = rowEntries(row, columns, centre - reach - 7);
  const __m128i reversed = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(left, 0x1B), 0x1B), 0x4E);
  return minU16(rowEntries(row, columns, centre + reach), reversed);
}

// Each lane the least of itself and the lanes below it; the lanes shifted in count as 0xFFFF.
QUORLANE_TARGET_SSE2 inline __m128i leastSoFar(__m128i m) {
  m = minU16(m, _mm_or_si128(_mm_slli_si128(m, 2), _mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0)));
  m = minU16(m, _mm_or_si128(_mm_slli_si128(m, 4), _mm_setr_epi16(-1, -1, 0, 0, 0, 0, 0, 0)));
  return minU16(m, _mm_or_si128(_mm_slli_si128(m, 8), _mm_setr_epi16(-1, -1, -1, -1, 0, 0, 0, 0)));
}

// Sixteen reaches in two registers of eight: lane k takes the row's entries at centre - k and
// centre + k (loaded whole, those outside the row made 0xFFFF), then the least of lanes 0 to k.
QUORLANE_TARGET_SSE2 void ringMinimaSse2(const uint16_t* rows, int32_t columns, int32_t rowCount, int32_t firstRow,
                                         int32_t centre, int32_t count, uint16_t* least) {
  if (count > 16 || centre < -1 || centre > columns) {
    detail::ringMinimaPlain(rows, columns, rowCount, firstRow, centre, count, least);
    return;
  }
  const __m128i k0 = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), k8 = _mm_add_epi16(k0, _mm_set1_epi16(8));
  auto* acc = reinterpret_cast<__m128i*>(least);
  __m128i low = _mm_loadu_si128(acc), high = _mm_loadu_si128(acc + 1);
  for (int32_t i = 0; i < rowCount; ++i) {
    const uint16_t* row = rows + static_cast<std::ptrdiff_t>(i) * columns;
    const __m128i m0 = leastSoFar(entriesAtReach(row, columns, centre, 0));
    __m128i m1 = leastSoFar(entriesAtReach(row, columns, centre, 8));
    m1 = minU16(m1, _mm_shuffle_epi32(_mm_shufflehi_epi16(m0, 0xFF), 0xFF));  // and reaches 0-7
    // Only the reaches of at least the row's distance from the centre.
    const __m128i dy = _mm_set1_epi16(static_cast<int16_t>(std::min(std::abs(firstRow + i), 16)));
    low = minU16(low, _mm_or_si128(m0, _mm_cmplt_epi16(k0, dy)));
    high = minU16(high, _mm_or_si128(m1, _mm_cmplt_epi16(k8, dy)));
  }
  _mm_storeu_si128(acc, low);
  _mm_storeu_si128(acc + 1, high);
}

// ---------------------------------------------------------------- AVX2: two rows per register

QUORLANE_TARGET_AVX2 inline __m256i twoRows(__m128i first, __m128i second) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}
QUORLANE_TARGET_AVX2 inline __m256i load16x2(const uint8_t* p, int32_t pitch) {
  return twoRows(load16(p), load16(p + pitch));
}
QUORLANE_TARGET_AVX2 inline __m256i widen(const uint8_t* p) { return _mm256_cvtepu8_epi16(load16(p)); }

template <int kMode>
QUORLANE_TARGET_AVX2 inline __m256i referenceRows(const uint8_t* ref, int32_t pitch) {
  if constexpr (kMode == kWhole) {
    return load16x2(ref, pitch);
  } else if constexpr (kMode == kHalfX) {
    return _mm256_avg_epu8(load16x2(ref, pitch), load16x2(ref + 1, pitch));
  } else if constexpr (kMode == kHalfY) {
    return _mm256_avg_epu8(load16x2(ref, pitch), load16x2(ref + pitch, pitch));
  } else {
    const __m256i two = _mm256_set1_epi16(2);
    const __m256i s0 = _mm256_add_epi16(widen(ref), widen(ref + 1));
    const __m256i s1 = _mm256_add_epi16(widen(ref + pitch), widen(ref + pitch + 1));
    const __m256i s2 = _mm256_add_epi16(widen(ref + 2 * pitch), widen(ref + 2 * pitch + 1));
    const __m256i r0 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(s0, s1), two), 2);
    const __m256i r1 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(s1, s2), two), 2);
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), 0xD8);
  }
}

QUORLANE_TARGET_AVX2 inline __m256i referenceRowsAny(const uint8_t* ref, int32_t pitch, int mode) {
  switch (mode) {
    case kWhole: return referenceRows<kWhole>(ref, pitch);
    case kHalfX: return referenceRows<kHalfX>(ref, pitch);
    case kHalfY: return referenceRows<kHalfY>(ref, pitch);
    default: return referenceRows<kHalfXY>(ref, pitch);
  }
}

QUORLANE_TARGET_AVX2 inline int32_t sadTotal256(__m256i acc) {
  return sadTotal(_mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1)));
}
QUORLANE_TARGET_AVX2 inline int32_t sumOfInts256(__m256i acc) {
  return sumOfInts(_mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1)));
}
QUORLANE_TARGET_AVX2 inline __m256i squaredDifferences256(__m256i a, __m256i b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i dlo = _mm256_sub_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
  const __m256i dhi = _mm256_sub_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
  return _mm256_add_epi32(_mm256_madd_epi16(dlo, dlo), _mm256_madd_epi16(dhi, dhi));
}

// Early exit every fourth row (h is 8 or 16).
template <int kMode>
QUORLANE_TARGET_AVX2 int32_t sadBlockAvx2Mode(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t h,
                                              int32_t limit) {
  __m256i acc = _mm256_setzero_si256();
  int32_t sum = 0;
  for (int32_t j = 0; j < h; j += 4) {
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(referenceRows<kMode>(ref, pitch), load16x2(cur, pitch)));
    acc = _mm256_add_epi64(
        acc, _mm256_sad_epu8(referenceRows<kMode>(ref + 2 * pitch, pitch), load16x2(cur + 2 * pitch, pitch)));
    sum = sadTotal256(acc);
    if (sum >= limit) break;
    ref += 4 * pitch;
    cur += 4 * pitch;
  }
  return sum;
}

QUORLANE_TARGET_AVX2 int32_t sadBlockAvx2(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t hx,
                                          int32_t hy, int32_t h, int32_t limit) {
  switch (modeOf(hx, hy)) {
    case kWhole: return sadBlockAvx2Mode<kWhole>(ref, cur, pitch, h, limit);
    case kHalfX: return sadBlockAvx2Mode<kHalfX>(ref, cur, pitch, h, limit);
    case kHalfY: return sadBlockAvx2Mode<kHalfY>(ref, cur, pitch, h, limit);
    default: return sadBlockAvx2Mode<kHalfXY>(ref, cur, pitch, h, limit);
  }
}

// Eight positions at a time with the multiple-sum instruction: per block row, the low lane sums the
// differences of the block's bytes 0-7 (reference bytes 0-14 of the eight positions), the high lane
// those of bytes 8-15 (reference bytes 8-22, loaded from byte 7 and shifted, so that nothing right
// of the last block is read); the positions left over one by one.
template <int kRows>
QUORLANE_TARGET_AVX2 void sadBlockRowAvx2Rows(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t count,
                                              uint16_t* out) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i acc = _mm256_setzero_si256();
    for (int32_t j = 0; j < kRows; ++j) {
      const uint8_t* r = ref + i + j * pitch;
      const __m256i a = twoRows(load16(r), _mm_srli_si128(load16(r + 7), 1));
      const __m256i b = _mm256_broadcastsi128_si256(load16(cur + j * pitch));
      acc = _mm256_add_epi16(acc, _mm256_add_epi16(_mm256_mpsadbw_epu8(a, b, 0x10), _mm256_mpsadbw_epu8(a, b, 0x3D)));
    }
    const __m128i sums = _mm_add_epi16(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), sums);
  }
  for (; i < count; ++i) {
    __m256i acc = _mm256_sad_epu8(load16x2(ref + i, pitch), load16x2(cur, pitch));
    for (int32_t j = 2; j < kRows; j += 2) {
      acc = _mm256_add_epi64(acc, _mm256_sad_epu8(load16x2(ref + i + j * pitch, pitch), load16x2(cur + j * pitch, pitch)));
    }
    out[i] = static_cast<uint16_t>(sadTotal256(acc));
  }
}

QUORLANE_TARGET_AVX2 void sadBlockRowAvx2(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t h,
                                          int32_t count, uint16_t* out) {
  if (h == 16) {
    sadBlockRowAvx2Rows<16>(ref, cur, pitch, count, out);
  } else {
    sadBlockRowAvx2Rows<8>(ref, cur, pitch, count, out);
  }
}

QUORLANE_TARGET_AVX2 int32_t sseBlockAvx2(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t hx,
                                          int32_t hy, int32_t h) {
  const int mode = modeOf(hx, hy);
  __m256i acc = _mm256_setzero_si256();
  for (int32_t j = 0; j < h; j += 2) {
    acc = _mm256_add_epi32(acc, squaredDifferences256(referenceRowsAny(ref, pitch, mode), load16x2(cur, pitch)));
    ref += 2 * pitch;
    cur += 2 * pitch;
  }
  return sumOfInts256(acc);
}

// The horizontal pairs of a reference row for the half-sample neighbourhood, towards the left (columns
// i - 1 and i) in the low lane and towards the right (i and i + 1) in the high lane: their rounded
// averages and the low bits of their sums.
struct HalfSamplePairs {
  __m256i average, odd;
};

QUORLANE_TARGET_AVX2 inline HalfSamplePairs halfSamplePairs(const uint8_t* p) {
  const __m256i left = twoRows(load16(p - 1), load16(p)), right = twoRows(load16(p), load16(p + 1));
  return {_mm256_avg_epu8(left, right), _mm256_xor_si256(left, right)};
}

// (a + b + c + d + 2) >> 2 in bytes from the pairs (a, b) above and (c, d) below: the rounded average of
// the pairs' averages exceeds it by one where a pair's sum is odd and the averages' sum is odd.
QUORLANE_TARGET_AVX2 inline __m256i diagonals(const HalfSamplePairs& upper, const HalfSamplePairs& lower) {
  const __m256i oddSums = _mm256_or_si256(upper.odd, lower.odd);
  const __m256i excess =
      _mm256_and_si256(_mm256_and_si256(oddSums, _mm256_xor_si256(upper.average, lower.average)), _mm256_set1_epi8(1));
  return _mm256_sub_epi8(_mm256_avg_epu8(upper.average, lower.average), excess);
}

// One pass over the rows: each row's interpolations serve the positions above and below it, and
// two positions share a register, one per lane. Only the sums of absolute differences need the
// shuffle port: the interpolations stay in bytes and the lanes are filled from memory.
QUORLANE_TARGET_AVX2 void sadHalfNeighboursAvx2(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t h,
                                                int32_t out[9]) {
  HalfSamplePairs row = halfSamplePairs(ref);
  __m256i upperDiagonals = diagonals(halfSamplePairs(ref - pitch), row);
  __m256i columns = twoRows(load16(ref - pitch), load16(ref));  // rows j - 1 and j
  __m256i upper = _mm256_setzero_si256(), lower = upper, sides = upper, vertical = upper;
  __m128i centre = _mm_setzero_si128();
  for (int32_t j = 0; j < h; ++j) {
    const uint8_t* p = ref + static_cast<std::ptrdiff_t>(j) * pitch;
    const HalfSamplePairs below = halfSamplePairs(p + pitch);
    const __m256i lowerDiagonals = diagonals(row, below);
    const __m256i nextColumns = twoRows(load16(p), load16(p + pitch));  // rows j and j + 1
    const __m128i block = load16(cur + static_cast<std::ptrdiff_t>(j) * pitch);
    const __m256i blocks = _mm256_broadcastsi128_si256(block);
    upper = _mm256_add_epi64(upper, _mm256_sad_epu8(upperDiagonals, blocks));
    lower = _mm256_add_epi64(lower, _mm256_sad_epu8(lowerDiagonals, blocks));
    sides = _mm256_add_epi64(sides, _mm256_sad_epu8(row.average, blocks));
    vertical = _mm256_add_epi64(vertical, _mm256_sad_epu8(_mm256_avg_epu8(columns, nextColumns), blocks));
    centre = _mm_add_epi64(centre, _mm_sad_epu8(load16(p), block));
    row = below;
    upperDiagonals = lowerDiagonals;
    columns = nextColumns;
  }
  const __m128i lanes[9] = {_mm256_castsi256_si128(upper),      _mm256_castsi256_si128(vertical),
                            _mm256_extracti128_si256(upper, 1), _mm256_castsi256_si128(sides),
                            centre,                             _mm256_extracti128_si256(sides, 1),
                            _mm256_castsi256_si128(lower),      _mm256_extracti128_si256(vertical, 1),
                            _mm256_extracti128_si256(lower, 1)};
  for (int i = 0; i < 9; ++i) out[i] = sadTotal(lanes[i]);
}

template <bool kSquared>
QUORLANE_TARGET_AVX2 int32_t bidirectionalAvx2(const uint8_t* fwd, int32_t hxf, int32_t hyf, const uint8_t* bwd,
                                               int32_t hxb, int32_t hyb, const uint8_t* cur, int32_t pitch,
                                               int32_t h) {
  const int modeF = modeOf(hxf, hyf), modeB = modeOf(hxb, hyb);
  __m256i acc = _mm256_setzero_si256();
  for (int32_t j = 0; j < h; j += 2) {
    const __m256i prediction =
        _mm256_avg_epu8(referenceRowsAny(fwd, pitch, modeF), referenceRowsAny(bwd, pitch, modeB));
    if constexpr (kSquared) {
      acc = _mm256_add_epi32(acc, squaredDifferences256(prediction, load16x2(cur, pitch)));
    } else {
      acc = _mm256_add_epi64(acc, _mm256_sad_epu8(prediction, load16x2(cur, pitch)));
    }
    fwd += 2 * pitch;
    bwd += 2 * pitch;
    cur += 2 * pitch;
  }
  return kSquared ? sumOfInts256(acc) : sadTotal256(acc);
}

// Sixteen positions per step with the multiple-sum instruction: per block row, the low lane sums
// positions 0-7 from reference bytes 0-10, the high lane positions 8-15 from bytes 8-18 (loaded
// from byte 3 and shifted, so that nothing right of the last block is read).
template <int kRow>
QUORLANE_TARGET_AVX2 inline __m256i reducedRowSums(const uint8_t* ref, __m256i block) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref));
  const __m128i high = _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + 3)), 1);
  return _mm256_mpsadbw_epu8(twoRows(low, high), block, kRow | kRow << 3 | 1 << 5);
}

QUORLANE_TARGET_AVX2 void sadReducedRowAvx2(const uint8_t* ref, const uint8_t* block, int32_t pitch, int32_t count,
                                            uint16_t* out) {
  if (count < 16) {
    sadReducedRowSse2(ref, block, pitch, count, out);
    return;
  }
  const __m128i rows = _mm_setr_epi32(load4(block), load4(block + pitch), load4(block + 2 * pitch),
                                      load4(block + 3 * pitch));
  const __m256i packed = _mm256_broadcastsi128_si256(rows);
  for (int32_t x = 0; x < count; x += 16) {
    x = std::min(x, count - 16);
    const uint8_t* r = ref + x;
    __m256i sums = _mm256_add_epi16(reducedRowSums<0>(r, packed), reducedRowSums<1>(r + pitch, packed));
    sums = _mm256_add_epi16(sums, reducedRowSums<2>(r + 2 * pitch, packed));
    sums = _mm256_add_epi16(sums, reducedRowSums<3>(r + 3 * pitch, packed));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), sums);
  }
}

// Eight reduced samples per step: pairs of samples summed by the multiply-add of bytes with ones,
// the four rows added, then pairs of pairs by the multiply-add of words; a last short step from
// the plain code.
QUORLANE_TARGET_AVX2 void reduceRowAvx2(const uint8_t* source, int32_t pitch, int32_t columns, uint8_t* out) {
  const __m256i ones8 = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1), eight = _mm256_set1_epi32(8);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);  // the two lanes' packed dwords first
  int32_t c = 0;
  for (; c + 8 <= columns; c += 8) {
    const uint8_t* p = source + 4 * c;
    __m256i pairs = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), ones8);
    for (int32_t j = 1; j < 4; ++j) {
      const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + static_cast<std::ptrdiff_t>(j) * pitch));
      pairs = _mm256_add_epi16(pairs, _mm256_maddubs_epi16(row, ones8));
    }
    const __m256i sums = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, ones16), eight), 4);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(sums, sums), sums);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, order)));
  }
  detail::reduceRowPlain(source + 4 * c, pitch, columns - c, out + c);
}

QUORLANE_TARGET_AVX2 int32_t blockVarianceAvx2(const uint8_t* block, int32_t pitch) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums = zero, squares = zero;
  for (int j = 0; j < 16; j += 2) {
    const __m256i rows = load16x2(block, pitch);
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(rows, zero));
    const __m256i lo = _mm256_unpacklo_epi8(rows, zero), hi = _mm256_unpackhi_epi8(rows, zero);
    squares = _mm256_add_epi32(squares, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
    block += 2 * pitch;
  }
  const uint32_t sum = static_cast<uint32_t>(sadTotal256(sums));
  return static_cast<int32_t>(static_cast<uint32_t>(sumOfInts256(squares)) - ((sum * sum) >> 8));
}

// ---------------------------------------------------------------- AVX-512: eight positions per instruction

// Thirty-two positions per step with the double-block sum instruction: lane c of a reference row's
// register holds the row's bytes 8c-8c+15, whose dwords 0, 1, 1, 2 the instruction pairs with the
// block row's four bytes (in every dword), so that its eight words are the row's differences at
// positions 8c-8c+7. Masked loads and stores keep a short last step within the row.
QUORLANE_TARGET_AVX512 inline __m512i reducedWindows(const uint8_t* p, __mmask64 reach) {
  const __m512i lanes = _mm512_setr_epi64(0, 1, 1, 2, 2, 3, 3, 4);
  return _mm512_maskz_permutexvar_epi64(0xFF, lanes, _mm512_maskz_loadu_epi8(reach, p));
}

// Going down the map, each reference row's register serves the four block rows that meet it.
QUORLANE_TARGET_AVX512 void sadReducedMapAvx512(const uint8_t* ref, const uint8_t* block, int32_t pitch,
                                                int32_t columns, int32_t rows, uint16_t* out) {
  constexpr int kPairs = 0 | 1 << 2 | 1 << 4 | 2 << 6;  // dwords 0, 1, 1, 2 of each lane
  __m512i blockRows[4];
  for (int32_t j = 0; j < 4; ++j) blockRows[j] = _mm512_set1_epi32(load4(block + j * pitch));
  for (int32_t x = 0; x < columns; x += 32) {
    const int32_t n = std::min(columns - x, 32);
    const __mmask64 reach = (__mmask64{1} << (n + 3)) - 1;  // bytes 0 to n + 2
    const auto stored = static_cast<__mmask32>((uint64_t{1} << n) - 1);
    const uint8_t* at = ref + x;
    __m512i w0 = reducedWindows(at, reach), w1 = reducedWindows(at + pitch, reach),
            w2 = reducedWindows(at + 2 * pitch, reach);
    for (int32_t r = 0; r < rows; ++r) {
      const __m512i w3 = reducedWindows(at + static_cast<std::ptrdiff_t>(r + 3) * pitch, reach);
      const __m512i upper = _mm512_add_epi16(_mm512_dbsad_epu8(blockRows[0], w0, kPairs),
                                             _mm512_dbsad_epu8(blockRows[1], w1, kPairs));
      const __m512i lower = _mm512_add_epi16(_mm512_dbsad_epu8(blockRows[2], w2, kPairs),
                                             _mm512_dbsad_epu8(blockRows[3], w3, kPairs));
      _mm512_mask_storeu_epi16(out + static_cast<std::ptrdiff_t>(r) * columns + x, stored,
                               _mm512_add_epi16(upper, lower));
      w0 = w1;
      w1 = w2;
      w2 = w3;
    }
  }
}

// Lanes k of each half of a register of 32 words with k >= the half's shift.
inline __mmask32 fromLane(int32_t shiftLow, int32_t shiftHigh) {
  const auto half = [](int32_t shift) { return shift < 16 ? (0xFFFFu << shift) & 0xFFFFu : 0u; };
  return static_cast<__mmask32>(half(shiftLow) | half(shiftHigh) << 16);
}

// Rows i and i + 1 (when there) of the entries from the centre (first = 0) or up to it (first =
// -15), one in each half; lanes: those within the row.
QUORLANE_TARGET_AVX512 inline __m512i entryPair(const uint16_t* rows, int32_t columns, int32_t rowCount, int32_t i,
                                               int32_t from, __mmask16 lanes) {
  const __m256i none = _mm256_set1_epi16(-1);
  if (lanes == 0) return _mm512_set1_epi16(-1);
  const uint16_t* row = rows + static_cast<std::ptrdiff_t>(i) * columns + from;
  const __m256i second = i + 1 < rowCount ? _mm256_mask_loadu_epi16(none, lanes, row + columns) : none;
  return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(_mm256_mask_loadu_epi16(none, lanes, row)), second, 1);
}

// The same 16 words in both halves.
QUORLANE_TARGET_AVX512 inline __m512i bothHalves(__m256i v, int16_t secondOffset) {
  return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(v), _mm256_add_epi16(v, _mm256_set1_epi16(secondOffset)),
                                  1);
}

// Folds two rows' entries by reach (lane k of each half: the lesser at centre - k and centre + k)
// into acc: the least of lanes 0 to k in four steps, for the reaches of at least each row's
// distance dy from the centre (16 or more: none).
QUORLANE_TARGET_AVX512 inline __m512i foldPair(__m512i acc, __m512i m, __m512i lanes, int32_t dyFirst,
                                              int32_t dySecond) {
  const __m512i none = _mm512_set1_epi16(-1);
  for (int32_t step = 1; step < 16; step *= 2) {
    const __m512i from = _mm512_sub_epi16(lanes, _mm512_set1_epi16(static_cast<int16_t>(step)));
    m = _mm512_min_epu16(m, _mm512_mask_permutexvar_epi16(none, fromLane(step, step), from, m));
  }
  return _mm512_mask_min_epu16(acc, fromLane(std::abs(dyFirst), std::abs(dySecond)), acc, m);
}

// The halves' least distances by reach into least (16 entries).
QUORLANE_TARGET_AVX512 inline void storeLeast(__m512i acc, uint16_t* least) {
  const __m256i folded =
      _mm256_min_epu16(_mm512_maskz_extracti64x4_epi64(0xF, acc, 0), _mm512_maskz_extracti64x4_epi64(0xF, acc, 1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(least), folded);  // a whole store, which later loads can take from
}

// Sixteen reaches of two rows at a time, a row in each half of a register: lane k takes the row's
// entries at centre - k and centre + k (masked loads, absent ones as 0xFFFF), then the least of
// lanes 0 to k in four steps. The rows do not wait for each other.
QUORLANE_TARGET_AVX512 void ringMinimaAvx512(const uint16_t* rows, int32_t columns, int32_t rowCount, int32_t firstRow,
                                             int32_t centre, int32_t count, uint16_t* least) {
  if (count > 16) {
    detail::ringMinimaPlain(rows, columns, rowCount, firstRow, centre, count, least);
    return;
  }
  // Lanes i with 0 <= first + i < columns.
  auto inRow = [columns](int32_t first) {
    const int32_t low = std::max(0, -first), high = std::min(16, columns - first);
    return high <= low ? __mmask16{0} : static_cast<__mmask16>((1u << high) - (1u << low));
  };
  const __mmask16 rightLanes = inRow(centre), leftLanes = inRow(centre - 15);
  const __m512i reversed = bothHalves(_mm256_setr_epi16(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), 16);
  const __m512i lanes = bothHalves(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), 16);
  const __m512i none = _mm512_set1_epi16(-1);
  __m512i acc = _mm512_maskz_inserti64x4(0xFF, none, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(least)), 0);
  for (int32_t i = 0; i < rowCount; i += 2) {
    const __m512i left = entryPair(rows, columns, rowCount, i, centre - 15, leftLanes);
    const __m512i m = _mm512_min_epu16(entryPair(rows, columns, rowCount, i, centre, rightLanes),
                                       _mm512_permutexvar_epi16(reversed, left));
    acc = foldPair(acc, m, lanes, firstRow + i, i + 1 < rowCount ? firstRow + i + 1 : 16);
  }
  storeLeast(acc, least);
}

// Four block rows against the reference rows' registers w (from reducedWindows), stored as map row out.
QUORLANE_TARGET_AVX512 inline __m512i reducedSums(const __m512i (&block)[4], __m512i w0, __m512i w1, __m512i w2,
                                                  __m512i w3, uint16_t* out, __mmask32 stored) {
  constexpr int kPairs = 0 | 1 << 2 | 1 << 4 | 2 << 6;  // dwords 0, 1, 1, 2 of each lane
  const __m512i upper = _mm512_add_epi16(_mm512_dbsad_epu8(block[0], w0, kPairs), _mm512_dbsad_epu8(block[1], w1, kPairs));
  const __m512i lower = _mm512_add_epi16(_mm512_dbsad_epu8(block[2], w2, kPairs), _mm512_dbsad_epu8(block[3], w3, kPairs));
  const __m512i sums = _mm512_add_epi16(upper, lower);
  _mm512_mask_storeu_epi16(out, stored, sums);
  return sums;
}

// Sixteen reaches of each row of a map of at most 32 columns as it is measured: the entries at
// centre + k and centre - k of two rows' sums gathered from their registers into one.
QUORLANE_TARGET_AVX512 void sadReducedFoldAvx512(const uint8_t* ref, const uint8_t* block, int32_t pitch,
                                                 int32_t columns, int32_t rows, uint16_t* out, int32_t firstRow,
                                                 int32_t centre, int32_t count, uint16_t* least) {
  if (columns > 32 || count > 16) {
    sadReducedMapAvx512(ref, block, pitch, columns, rows, out);
    ringMinimaAvx512(out, columns, rows, firstRow, centre, count, least);
    return;
  }
  __m512i blockRows[4];
  for (int32_t j = 0; j < 4; ++j) blockRows[j] = _mm512_set1_epi32(load4(block + j * pitch));
  const __mmask64 reach = (__mmask64{1} << (columns + 3)) - 1;  // bytes 0 to columns + 2
  const auto stored = static_cast<__mmask32>((uint64_t{1} << columns) - 1);
  // Lane k of each half: the entry at centre + k (or centre - k) of the first row, in the high half
  // of the second (its entries 32 on), where it lies within the row.
  const __m256i k = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i reaches = bothHalves(k, 0);
  const __m512i centres = bothHalves(_mm256_set1_epi16(static_cast<int16_t>(centre)), 32);
  auto inRow = [&](int32_t sign) {
    uint32_t mask = 0;
    for (int32_t i = 0; i < 16; ++i) {
      const int32_t j = centre + sign * i;
      if (j >= 0 && j < columns) mask |= 1u << i;
    }
    return static_cast<__mmask32>(mask | mask << 16);
  };
  const __m512i rightIndex = _mm512_add_epi16(centres, reaches), leftIndex = _mm512_sub_epi16(centres, reaches);
  const __mmask32 rightLanes = inRow(1), leftLanes = inRow(-1);
  const __m512i lanes = bothHalves(k, 16);
  const __m512i none = _mm512_set1_epi16(-1);
  __m512i acc = _mm512_maskz_inserti64x4(0xFF, none, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(least)), 0);
  __m512i w0 = reducedWindows(ref, reach), w1 = reducedWindows(ref + pitch, reach),
          w2 = reducedWindows(ref + 2 * pitch, reach);
  for (int32_t r = 0; r < rows; r += 2) {
    const uint8_t* below = ref + static_cast<std::ptrdiff_t>(r + 3) * pitch;
    const __m512i w3 = reducedWindows(below, reach);
    const __m512i first = reducedSums(blockRows, w0, w1, w2, w3, out + static_cast<std::ptrdiff_t>(r) * columns, stored);
    __m512i second = none;
    if (r + 1 < rows) {
      const __m512i w4 = reducedWindows(below + pitch, reach);
      second = reducedSums(blockRows, w1, w2, w3, w4, out + static_cast<std::ptrdiff_t>(r + 1) * columns, stored);
      w0 = w2;
      w1 = w3;
      w2 = w4;
    }
    const __m512i right = _mm512_mask_mov_epi16(none, rightLanes, _mm512_permutex2var_epi16(first, rightIndex, second));
    const __m512i left = _mm512_mask_mov_epi16(none, leftLanes, _mm512_permutex2var_epi16(first, leftIndex, second));
    acc = foldPair(acc, _mm512_min_epu16(right, left), lanes, firstRow + r, r + 1 < rows ? firstRow + r + 1 : 16);
  }
  storeLeast(acc, least);
}

// Four rows of 16 bytes, one per lane.
QUORLANE_TARGET_AVX512 inline __m512i fourRows(const uint8_t* p, int32_t pitch) {
  __m512i rows = _mm512_zextsi128_si512(load16(p));
  rows = _mm512_inserti32x4(rows, load16(p + pitch), 1);
  rows = _mm512_inserti32x4(rows, load16(p + 2 * pitch), 2);
  return _mm512_inserti32x4(rows, load16(p + 3 * pitch), 3);
}

// A column of positions downwards: out[r * step] for the block at ref + r * pitch, r < rows. Each
// register holds four reference rows, one per lane, against four rows of the block; going down a
// position, a register drops its top row and takes the row below its last.
template <int kRows>
QUORLANE_TARGET_AVX512 void sadBlockColumnAvx512(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t rows,
                                                 uint16_t* out, int32_t step) {
  constexpr int kGroups = kRows / 4;
  __m512i block[kGroups], window[kGroups];
  for (int32_t g = 0; g < kGroups; ++g) {
    block[g] = fourRows(cur + 4 * g * pitch, pitch);
    window[g] = fourRows(ref + 4 * g * pitch, pitch);
  }
  for (int32_t r = 0; r < rows; ++r) {
    __m512i acc = _mm512_sad_epu8(window[0], block[0]);
    for (int32_t g = 1; g < kGroups; ++g) acc = _mm512_add_epi64(acc, _mm512_sad_epu8(window[g], block[g]));
    const __m256i halves = _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, acc, 0),
                                            _mm512_maskz_extracti64x4_epi64(0xF, acc, 1));
    const __m128i quarters = _mm_add_epi64(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
    out[static_cast<std::ptrdiff_t>(r) * step] = static_cast<uint16_t>(sadTotal(quarters));
    if (r + 1 == rows) break;
    for (int32_t g = 0; g < kGroups; ++g) {
      const uint8_t* below = ref + static_cast<std::ptrdiff_t>(r + 4 * g + 4) * pitch;
      window[g] = _mm512_maskz_alignr_epi64(0xFF, _mm512_maskz_broadcast_i32x4(0xFFFF, load16(below)), window[g], 2);
    }
  }
}

// Eight positions at a time with the double-block sum instruction. Lane c of a block row's register
// holds the block's bytes 4c-4c+3 in each of its dwords; lane c of the reference holds bytes 4c-4c+15
// of the positions' row, whose dwords 0, 1, 1, 2 the instruction pairs with them, so that its eight
// words are the differences of those four block bytes at the eight positions. The four lanes added
// give the eight sums. The reference is read up to byte 22, as far as the last block reaches.
namespace map512 {
constexpr int kPairs = 0 | 1 << 2 | 1 << 4 | 2 << 6;  // dwords 0, 1, 1, 2 of each lane
constexpr __mmask64 kReach = (1u << 23) - 1;           // bytes 0-22
constexpr __mmask16 kAll = 0xFFFF;  // masked forms: the plain ones start from undefined registers and warn
constexpr int32_t kGroup = 9;       // map rows sharing the reference rows' registers

// A reference row's register for the eight positions from p.
QUORLANE_TARGET_AVX512 inline __m512i windowsAt(const uint8_t* p) {
  const __m512i windows = _mm512_setr_epi32(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6);
  return _mm512_maskz_permutexvar_epi32(kAll, windows, _mm512_maskz_loadu_epi8(kReach, p));
}

// Stores the eight sums and returns them.
QUORLANE_TARGET_AVX512 inline __m128i storeSums(__m512i acc, uint16_t* out) {
  const __m256i halves = _mm256_add_epi16(_mm512_maskz_extracti64x4_epi64(0xF, acc, 0),
                                          _mm512_maskz_extracti64x4_epi64(0xF, acc, 1));
  const __m128i sums = _mm_add_epi16(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sums);
  return sums;
}

// Eight positions in each of kGroup map rows: each reference row is loaded once for every block
// row that meets it.
template <int kRows>
QUORLANE_TARGET_AVX512 inline __m128i group(const uint8_t* ref, const __m512i (&block)[kRows], int32_t pitch,
                                            uint16_t* out, int32_t columns, __m128i least) {
  __m512i acc[kGroup];
#pragma GCC unroll 16
  for (int32_t r = 0; r < kGroup; ++r) acc[r] = _mm512_setzero_si512();
#pragma GCC unroll 32
  for (int32_t y = 0; y < kGroup + kRows - 1; ++y) {
    const __m512i lanes = windowsAt(ref + static_cast<std::ptrdiff_t>(y) * pitch);
#pragma GCC unroll 16
    for (int32_t r = 0; r < kGroup; ++r) {
      if (y - r >= 0 && y - r < kRows) acc[r] = _mm512_add_epi16(acc[r], _mm512_dbsad_epu8(block[y - r], lanes, kPairs));
    }
  }
#pragma GCC unroll 16
  for (int32_t r = 0; r < kGroup; ++r)
    least = _mm_min_epu16(least, storeSums(acc[r], out + static_cast<std::ptrdiff_t>(r) * columns));
  return least;
}
}  // namespace map512

// Of the positions of a row that do not fill a step of eight, one or two columns come from the
// column code, more from a last step moved back to end at the last position; fewer than eight all
// from it. Map rows go in groups of kGroup (the last moved back to end at the last row), fewer than
// kGroup one by one. The block's registers serve every row of the map.
template <int kRows>
QUORLANE_TARGET_AVX512 uint16_t sadBlockMapAvx512Rows(const uint8_t* ref, const uint8_t* cur, int32_t pitch,
                                                      int32_t columns, int32_t rows, uint16_t* out) {
  using namespace map512;
  // The column code's positions, least of all.
  auto columnsFrom = [&](int32_t first, uint16_t least) {
    for (int32_t c = first; c < columns; ++c) {
      sadBlockColumnAvx512<kRows>(ref + c, cur, pitch, rows, out + c, columns);
      for (int32_t r = 0; r < rows; ++r) least = std::min(least, out[r * columns + c]);
    }
    return least;
  };
  if (columns < 8) return columnsFrom(0, 0xFFFF);
  const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  __m512i block[kRows];
  for (int32_t j = 0; j < kRows; ++j)
    block[j] = _mm512_maskz_permutexvar_epi32(kAll, spread, _mm512_maskz_loadu_epi8(0xFFFF, cur + j * pitch));
  // The columns left to the column code, once the block's registers are done with.
  const int32_t rest = columns % 8 <= 2 ? columns % 8 : 0, stepped = columns - rest;
  __m128i least = _mm_set1_epi16(-1);
  for (int32_t x = 0; x < stepped; x += 8) {
    x = std::min(x, stepped - 8);
    if (rows >= kGroup) {
      for (int32_t r = 0; r < rows; r += kGroup) {
        r = std::min(r, rows - kGroup);
        least = group<kRows>(ref + static_cast<std::ptrdiff_t>(r) * pitch + x, block, pitch, out + r * columns + x,
                             columns, least);
      }
      continue;
    }
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* at = ref + static_cast<std::ptrdiff_t>(r) * pitch + x;
      __m512i acc = _mm512_setzero_si512();
      for (int32_t j = 0; j < kRows; ++j)
        acc = _mm512_add_epi16(acc, _mm512_dbsad_epu8(block[j], windowsAt(at + j * pitch), kPairs));
      least = _mm_min_epu16(least, storeSums(acc, out + r * columns + x));
    }
  }
  return columnsFrom(stepped, static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(least))));
}

QUORLANE_TARGET_AVX512 uint16_t sadBlockMapAvx512(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t h,
                                                  int32_t columns, int32_t rows, uint16_t* out) {
  if (h == 16) return sadBlockMapAvx512Rows<16>(ref, cur, pitch, columns, rows, out);
  return sadBlockMapAvx512Rows<8>(ref, cur, pitch, columns, rows, out);
}

}  // namespace

namespace detail {
const MotionKernels kMotionKernelsSse2 = {sadBlockSse2,
                                          sadBlockMapByRows<sadBlockRowSse2>,
                                          sadHalfNeighboursBy<sadBlockSse2>,
                                          sseBlockSse2,
                                          bidirectionalSse2<false>,
                                          bidirectionalSse2<true>,
                                          blockVarianceSse2,
                                          sadReducedMapByRows<sadReducedRowSse2>,
                                          ringMinimaSse2,
                                          sadReducedFoldBy<sadReducedMapByRows<sadReducedRowSse2>, ringMinimaSse2>,
                                          detail::reduceRowPlain};
const MotionKernels kMotionKernelsAvx2 = {sadBlockAvx2,
                                          sadBlockMapByRows<sadBlockRowAvx2>,
                                          sadHalfNeighboursAvx2,
                                          sseBlockAvx2,
                                          bidirectionalAvx2<false>,
                                          bidirectionalAvx2<true>,
                                          blockVarianceAvx2,
                                          sadReducedMapByRows<sadReducedRowAvx2>,
                                          ringMinimaSse2,
                                          sadReducedFoldBy<sadReducedMapByRows<sadReducedRowAvx2>, ringMinimaSse2>,
                                          reduceRowAvx2};
const MotionKernels kMotionKernelsAvx512 = {sadBlockAvx2,          sadBlockMapAvx512,        sadHalfNeighboursAvx2,
                                            sseBlockAvx2,          bidirectionalAvx2<false>, bidirectionalAvx2<true>,
                                            blockVarianceAvx2,     sadReducedMapAvx512,      ringMinimaAvx512,
                                            sadReducedFoldAvx512,  reduceRowAvx2};
}  // namespace detail

}  // namespace quorlane::dsp

#endif
