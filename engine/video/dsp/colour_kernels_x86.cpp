// SIMD variants of the input conversion kernels; each writes the same bytes as the plain one.
#include "engine/video/dsp/colour_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

#include "engine/video/dsp/simd_target.h"

namespace quorlane::dsp::detail {

namespace {

// Coefficients of one output component for two pixels: blue, green, red, 0.
QUORLANE_TARGET_SSE2 inline __m128i coefficientPairs(const int32_t row[3]) {
  return _mm_setr_epi16(static_cast<int16_t>(row[2]), static_cast<int16_t>(row[1]), static_cast<int16_t>(row[0]), 0,
                        static_cast<int16_t>(row[2]), static_cast<int16_t>(row[1]), static_cast<int16_t>(row[0]), 0);
}

// s * 219 and s * 224 by shifts and adds (no 32-bit multiply below SSE4.1); the products fit 32 bits.
QUORLANE_TARGET_SSE2 inline __m128i times219(__m128i s) {
  const __m128i a = _mm_add_epi32(_mm_slli_epi32(s, 7), _mm_slli_epi32(s, 6));
  const __m128i b = _mm_add_epi32(_mm_slli_epi32(s, 4), _mm_slli_epi32(s, 3));
  const __m128i c = _mm_add_epi32(_mm_slli_epi32(s, 1), s);
  return _mm_add_epi32(a, _mm_add_epi32(b, c));
}
QUORLANE_TARGET_SSE2 inline __m128i times224(__m128i s) {
  return _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(s, 7), _mm_slli_epi32(s, 6)), _mm_slli_epi32(s, 5));
}
QUORLANE_TARGET_SSE2 inline __m128i luma4(__m128i s) {
  return _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(times219(s), 8), _mm_set1_epi32(0x84000)), 15);
}
QUORLANE_TARGET_SSE2 inline __m128i chroma4(__m128i s) {
  return _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(times224(s), 8), _mm_set1_epi32(0x404000)), 15);
}

// Weighted sums of four pixels (16-bit samples of pixels 0-1 in lo, 2-3 in hi).
QUORLANE_TARGET_SSE2 inline __m128i sums4Sse2(__m128i lo, __m128i hi, __m128i coef) {
  __m128i a = _mm_madd_epi16(lo, coef);
  __m128i b = _mm_madd_epi16(hi, coef);
  a = _mm_add_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)));
  b = _mm_add_epi32(b, _mm_shuffle_epi32(b, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

QUORLANE_TARGET_SSE2 inline void store8(uint8_t* out, __m128i first4, __m128i next4) {
  const __m128i words = _mm_packs_epi32(first4, next4);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

}  // namespace

// Eight pixels per step; the rest goes through the plain loop.
QUORLANE_TARGET_SSE2 void convertRowSse2(const uint8_t* bgrx, int32_t count, const ColourCoefficients& c, uint8_t* y,
                                         uint8_t* cb, uint8_t* cr) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i cy = coefficientPairs(c.y), ccb = coefficientPairs(c.cb), ccr = coefficientPairs(c.cr);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i sy[2], sb[2], sr[2];
    for (int half = 0; half < 2; ++half) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgrx + 4 * (i + 4 * half)));
      const __m128i lo = _mm_unpacklo_epi8(px, zero);
      const __m128i hi = _mm_unpackhi_epi8(px, zero);
      sy[half] = luma4(sums4Sse2(lo, hi, cy));
      sb[half] = chroma4(sums4Sse2(lo, hi, ccb));
      sr[half] = chroma4(sums4Sse2(lo, hi, ccr));
    }
    store8(y + i, sy[0], sy[1]);
    store8(cb + i, sb[0], sb[1]);
    store8(cr + i, sr[0], sr[1]);
  }
  convertRowPlain(bgrx + 4 * i, count - i, c, y + i, cb + i, cr + i);
}

namespace {

QUORLANE_TARGET_AVX2 inline __m256i coefficientPairs256(const int32_t row[3]) {
  const int16_t r = static_cast<int16_t>(row[0]), g = static_cast<int16_t>(row[1]), b = static_cast<int16_t>(row[2]);
  return _mm256_setr_epi16(b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r, 0);
}

// Weighted sums of eight pixels in order (pixels 0-3 in the low lane, 4-7 in the high lane).
QUORLANE_TARGET_AVX2 inline __m256i sums8(__m256i px, __m256i coef) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_unpacklo_epi8(px, zero);  // pixels 0, 1 | 4, 5
  const __m256i hi = _mm256_unpackhi_epi8(px, zero);  // pixels 2, 3 | 6, 7
  return _mm256_hadd_epi32(_mm256_madd_epi16(lo, coef), _mm256_madd_epi16(hi, coef));
}

QUORLANE_TARGET_AVX2 inline __m256i scaleRound(__m256i s, int32_t factor, int32_t offset) {
  const __m256i product = _mm256_mullo_epi32(s, _mm256_set1_epi32(factor));
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(product, 8), _mm256_set1_epi32(offset)), 15);
}

QUORLANE_TARGET_AVX2 inline void store16(uint8_t* out, __m256i first8, __m256i next8) {
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(first8, next8), 0xD8);
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}

}  // namespace

QUORLANE_TARGET_AVX2 void convertRowAvx2(const uint8_t* bgrx, int32_t count, const ColourCoefficients& c, uint8_t* y,
                                         uint8_t* cb, uint8_t* cr) {
  const __m256i cy = coefficientPairs256(c.y), ccb = coefficientPairs256(c.cb), ccr = coefficientPairs256(c.cr);
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgrx + 4 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgrx + 4 * i + 32));
    store16(y + i, scaleRound(sums8(a, cy), 219, 0x84000), scaleRound(sums8(b, cy), 219, 0x84000));
    store16(cb + i, scaleRound(sums8(a, ccb), 224, 0x404000), scaleRound(sums8(b, ccb), 224, 0x404000));
    store16(cr + i, scaleRound(sums8(a, ccr), 224, 0x404000), scaleRound(sums8(b, ccr), 224, 0x404000));
  }
  convertRowSse2(bgrx + 4 * i, count - i, c, y + i, cb + i, cr + i);
}


// ---------------------------------------------------------------- decimation sums

namespace {

// Taps t and t + 1 as the pair a 16-bit multiply-add takes.
QUORLANE_TARGET_SSE2 inline __m128i tapPair(const int16_t* taps, int t) {
  const uint32_t pair = static_cast<uint32_t>(static_cast<uint16_t>(taps[t + 1])) << 16 | static_cast<uint16_t>(taps[t]);
  return _mm_set1_epi32(static_cast<int32_t>(pair));
}

// (sum + 256) >> 9 of eight sums, saturated to bytes (the clamp to 0..255).
QUORLANE_TARGET_SSE2 inline void storeRounded8(uint8_t* out, __m128i low, __m128i high) {
  const __m128i bias = _mm_set1_epi32(256);
  const __m128i words = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, bias), 9),
                                        _mm_srai_epi32(_mm_add_epi32(high, bias), 9));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

}  // namespace

// Eight outputs per step: for each pair of taps, the sixteen samples from in[2x - 5 + t] widened to
// 16 bits hold, pair by pair, the two samples each output weighs with them.
QUORLANE_TARGET_SSE2 void decimateRowSse2(const uint8_t* in, const int16_t* taps, uint8_t* out, int32_t count) {
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    __m128i low = zero, high = zero;
    for (int t = 0; t < 12; t += 2) {
      const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x - 5 + t));
      const __m128i pair = tapPair(taps, t);
      low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi8(samples, zero), pair));
      high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi8(samples, zero), pair));
    }
    storeRounded8(out + x, low, high);
  }
  decimateRowPlain(in + 2 * x, taps, out + x, count - x);
}

// Eight columns per step, the rows taken in pairs.
QUORLANE_TARGET_SSE2 void weightRowsSse2(const uint8_t* const* rows, const int16_t* taps, uint8_t* out, int32_t count) {
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    __m128i low = zero, high = zero;
    for (int t = 0; t < 12; t += 2) {
      const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[t] + x)), zero);
      const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[t + 1] + x)), zero);
      const __m128i pair = tapPair(taps, t);
      low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pair));
      high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pair));
    }
    storeRounded8(out + x, low, high);
  }
  const uint8_t* rest[12];
  for (int t = 0; t < 12; ++t) rest[t] = rows[t] + x;
  weightRowsPlain(rest, taps, out + x, count - x);
}

namespace {

QUORLANE_TARGET_AVX2 inline __m256i tapPair256(const int16_t* taps, int t) {
  return _mm256_broadcastsi128_si256(tapPair(taps, t));
}

QUORLANE_TARGET_AVX2 inline __m256i rounded(__m256i sums) {
  return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(256)), 9);
}

}  // namespace

// Eight outputs per step; the sixteen widened samples of each tap pair fill one register.
QUORLANE_TARGET_AVX2 void decimateRowAvx2(const uint8_t* in, const int16_t* taps, uint8_t* out, int32_t count) {
  int32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    __m256i sums = _mm256_setzero_si256();
    for (int t = 0; t < 12; t += 2) {
      const __m256i samples = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x - 5 + t)));
      sums = _mm256_add_epi32(sums, _mm256_madd_epi16(samples, tapPair256(taps, t)));
    }
    // Outputs 0-3 in the low lane, 4-7 in the high lane.
    storeRounded8(out + x, _mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  }
  decimateRowSse2(in + 2 * x, taps, out + x, count - x);
}

// Sixteen columns per step.
QUORLANE_TARGET_AVX2 void weightRowsAvx2(const uint8_t* const* rows, const int16_t* taps, uint8_t* out, int32_t count) {
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    for (int t = 0; t < 12; t += 2) {
      const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + x)));
      const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t + 1] + x)));
      const __m256i pair = tapPair256(taps, t);
      low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pair));    // columns 0-3, 8-11
      high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pair));  // columns 4-7, 12-15
    }
    const __m256i words = _mm256_packs_epi32(rounded(low), rounded(high));  // columns 0-7 | 8-15
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
  }
  const uint8_t* rest[12];
  for (int t = 0; t < 12; ++t) rest[t] = rows[t] + x;
  weightRowsSse2(rest, taps, out + x, count - x);
}

// ---------------------------------------------------------------- AVX-512

namespace {

// Masked forms throughout: the plain ones start from undefined registers and warn.
constexpr __mmask16 kAll16 = 0xFFFF;
constexpr __mmask32 kAll32 = 0xFFFFFFFF;

// Dword k of a and b (b's as 16 + k) holding the first half-sum of pixel k: pixels 4L and 4L + 1
// come from lane L of a, 4L + 2 and 4L + 3 from lane L of b; the second half-sum follows each.
QUORLANE_TARGET_AVX512 inline __m512i firstHalves() {
  return _mm512_setr_epi32(0, 2, 16, 18, 4, 6, 20, 22, 8, 10, 24, 26, 12, 14, 28, 30);
}

// Weighted sums of sixteen pixels in order.
QUORLANE_TARGET_AVX512 inline __m512i sums16(__m512i px, __m512i coef, __m512i first) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i a = _mm512_madd_epi16(_mm512_unpacklo_epi8(px, zero), coef);
  const __m512i b = _mm512_madd_epi16(_mm512_unpackhi_epi8(px, zero), coef);
  const __m512i second = _mm512_add_epi32(first, _mm512_set1_epi32(1));
  return _mm512_add_epi32(_mm512_permutex2var_epi32(a, first, b), _mm512_permutex2var_epi32(a, second, b));
}

QUORLANE_TARGET_AVX512 inline __m512i shiftRight(__m512i v, unsigned bits) {
  return _mm512_maskz_srai_epi32(kAll16, v, bits);
}

QUORLANE_TARGET_AVX512 inline __m512i scaleRound512(__m512i s, int32_t factor, int32_t offset) {
  const __m512i product = _mm512_mullo_epi32(s, _mm512_set1_epi32(factor));
  return shiftRight(_mm512_add_epi32(shiftRight(product, 8), _mm512_set1_epi32(offset)), 15);
}

QUORLANE_TARGET_AVX512 inline __m512i rounded512(__m512i sums) {
  return shiftRight(_mm512_add_epi32(sums, _mm512_set1_epi32(256)), 9);
}

// Sixteen 32-bit values to bytes, clamped to 0..255 as the 16-bit packs of the narrower variants do.
QUORLANE_TARGET_AVX512 inline void storeBytes16(uint8_t* out, __m512i values) {
  const __m512i positive = _mm512_maskz_max_epi32(kAll16, values, _mm512_setzero_si512());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_maskz_cvtusepi32_epi8(kAll16, positive));
}

QUORLANE_TARGET_AVX512 inline __m512i widen32(const uint8_t* bytes) {
  return _mm512_maskz_cvtepu8_epi16(kAll32, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)));
}

QUORLANE_TARGET_AVX512 inline __m512i everyLane(__m128i v) { return _mm512_maskz_broadcast_i32x4(kAll16, v); }

}  // namespace

QUORLANE_TARGET_AVX512 void convertRowAvx512(const uint8_t* bgrx, int32_t count, const ColourCoefficients& c,
                                             uint8_t* y, uint8_t* cb, uint8_t* cr) {
  const __m512i cy = everyLane(coefficientPairs(c.y)), ccb = everyLane(coefficientPairs(c.cb)),
                ccr = everyLane(coefficientPairs(c.cr));
  const __m512i first = firstHalves();
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i px = _mm512_loadu_si512(bgrx + 4 * i);
    storeBytes16(y + i, scaleRound512(sums16(px, cy, first), 219, 0x84000));
    storeBytes16(cb + i, scaleRound512(sums16(px, ccb, first), 224, 0x404000));
    storeBytes16(cr + i, scaleRound512(sums16(px, ccr, first), 224, 0x404000));
  }
  convertRowSse2(bgrx + 4 * i, count - i, c, y + i, cb + i, cr + i);
}

// Sixteen outputs per step; the 32 widened samples of each tap pair fill one register.
QUORLANE_TARGET_AVX512 void decimateRowAvx512(const uint8_t* in, const int16_t* taps, uint8_t* out, int32_t count) {
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    __m512i sums = _mm512_setzero_si512();
    for (int t = 0; t < 12; t += 2) {
      sums = _mm512_add_epi32(sums, _mm512_madd_epi16(widen32(in + 2 * x - 5 + t), everyLane(tapPair(taps, t))));
    }
    storeBytes16(out + x, rounded512(sums));
  }
  decimateRowAvx2(in + 2 * x, taps, out + x, count - x);
}

// Thirty-two columns per step.
QUORLANE_TARGET_AVX512 void weightRowsAvx512(const uint8_t* const* rows, const int16_t* taps, uint8_t* out,
                                             int32_t count) {
  int32_t x = 0;
  for (; x + 32 <= count; x += 32) {
    __m512i low = _mm512_setzero_si512(), high = _mm512_setzero_si512();
    for (int t = 0; t < 12; t += 2) {
      const __m512i a = widen32(rows[t] + x), b = widen32(rows[t + 1] + x);
      const __m512i pair = everyLane(tapPair(taps, t));
      low = _mm512_add_epi32(low, _mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), pair));    // columns 8L to 8L + 3
      high = _mm512_add_epi32(high, _mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), pair));  // 8L + 4 to 8L + 7
    }
    // Lane L of the packed words holds columns 8L to 8L + 7 in order.
    const __m512i words = _mm512_packs_epi32(rounded512(low), rounded512(high));
    const __m512i positive = _mm512_maskz_max_epi16(kAll32, words, _mm512_setzero_si512());
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm512_maskz_cvtusepi16_epi8(kAll32, positive));
  }
  const uint8_t* rest[12];
  for (int t = 0; t < 12; ++t) rest[t] = rows[t] + x;
  weightRowsAvx2(rest, taps, out + x, count - x);
}

}  // namespace quorlane::dsp::detail

#endif
