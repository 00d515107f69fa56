// SSE2 and AVX2 variants of the transform kernels. Each computes the plain kernel's integer
// arithmetic exactly on the domains of transform_kernels.h: the sums of products are regrouped
// into pairs for the multiply-add instruction (no intermediate rounding is moved), and divisions
// are done in single precision, which is exact here (see divideExactly).
#include "engine/video/dsp/transform_kernels_variants.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "engine/video/dsp/simd_target.h"

namespace quorlane::dsp::detail {

namespace {

// ---------------------------------------------------------------- shared SSE2 helpers

QUORLANE_TARGET_SSE2 inline __m128i load8x16(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
QUORLANE_TARGET_SSE2 inline void store8x16(int16_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Rows of an 8 x 8 block of 16-bit values become its columns, in every 128-bit lane of the lines
// (U: the unpacks of 16-, 32- and 64-bit elements of the lines' width, which stay within the lanes).
template <class U>
inline void transposeLines(typename U::V r[8]) {
  using V = typename U::V;
  const V a0 = U::low16(r[0], r[1]), a1 = U::high16(r[0], r[1]);
  const V a2 = U::low16(r[2], r[3]), a3 = U::high16(r[2], r[3]);
  const V a4 = U::low16(r[4], r[5]), a5 = U::high16(r[4], r[5]);
  const V a6 = U::low16(r[6], r[7]), a7 = U::high16(r[6], r[7]);
  const V b0 = U::low32(a0, a2), b1 = U::high32(a0, a2);
  const V b2 = U::low32(a1, a3), b3 = U::high32(a1, a3);
  const V b4 = U::low32(a4, a6), b5 = U::high32(a4, a6);
  const V b6 = U::low32(a5, a7), b7 = U::high32(a5, a7);
  r[0] = U::low64(b0, b4);
  r[1] = U::high64(b0, b4);
  r[2] = U::low64(b1, b5);
  r[3] = U::high64(b1, b5);
  r[4] = U::low64(b2, b6);
  r[5] = U::high64(b2, b6);
  r[6] = U::low64(b3, b7);
  r[7] = U::high64(b3, b7);
}

struct Sse2Unpacks {
  using V = __m128i;
  QUORLANE_TARGET_SSE2 static V low16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  QUORLANE_TARGET_SSE2 static V high16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  QUORLANE_TARGET_SSE2 static V low32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  QUORLANE_TARGET_SSE2 static V high32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  QUORLANE_TARGET_SSE2 static V low64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
  QUORLANE_TARGET_SSE2 static V high64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
};
QUORLANE_TARGET_SSE2 inline void transpose8x8(__m128i r[8]) { transposeLines<Sse2Unpacks>(r); }

// Lines of two blocks, one in each 128-bit half. Wrapped in a struct: a bare 256-bit vector returned
// by a function not compiled for AVX would change the calling convention (only flattened code calls these).
struct TwoBlockLines {
  __m256i v;
};

struct Avx2Unpacks {
  using V = TwoBlockLines;
  QUORLANE_TARGET_AVX2 static V low16(V a, V b) { return {_mm256_unpacklo_epi16(a.v, b.v)}; }
  QUORLANE_TARGET_AVX2 static V high16(V a, V b) { return {_mm256_unpackhi_epi16(a.v, b.v)}; }
  QUORLANE_TARGET_AVX2 static V low32(V a, V b) { return {_mm256_unpacklo_epi32(a.v, b.v)}; }
  QUORLANE_TARGET_AVX2 static V high32(V a, V b) { return {_mm256_unpackhi_epi32(a.v, b.v)}; }
  QUORLANE_TARGET_AVX2 static V low64(V a, V b) { return {_mm256_unpacklo_epi64(a.v, b.v)}; }
  QUORLANE_TARGET_AVX2 static V high64(V a, V b) { return {_mm256_unpackhi_epi64(a.v, b.v)}; }
};
QUORLANE_TARGET_AVX2 inline void transpose8x8(TwoBlockLines r[8]) { transposeLines<Avx2Unpacks>(r); }

// Lines of four blocks, one in each 128-bit quarter (AVX-512).
struct FourBlockLines {
  __m512i v;
};

// The masked forms with every lane selected (the unmasked ones of GCC 12's headers warn).
struct Avx512Unpacks {
  using V = FourBlockLines;
  QUORLANE_TARGET_AVX512 static V low16(V a, V b) { return {_mm512_unpacklo_epi16(a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static V high16(V a, V b) { return {_mm512_unpackhi_epi16(a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static V low32(V a, V b) { return {_mm512_maskz_unpacklo_epi32(0xFFFF, a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static V high32(V a, V b) { return {_mm512_maskz_unpackhi_epi32(0xFFFF, a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static V low64(V a, V b) { return {_mm512_maskz_unpacklo_epi64(0xFF, a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static V high64(V a, V b) { return {_mm512_maskz_unpackhi_epi64(0xFF, a.v, b.v)}; }
};
QUORLANE_TARGET_AVX512 inline void transpose8x8(FourBlockLines r[8]) { transposeLines<Avx512Unpacks>(r); }

// 16-bit lane operations of both widths, so that the transforms are written once.
QUORLANE_TARGET_SSE2 inline __m128i add16(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
QUORLANE_TARGET_SSE2 inline __m128i sub16(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
template <int kShift>
QUORLANE_TARGET_SSE2 inline __m128i shiftLeft16(__m128i a) {
  return _mm_slli_epi16(a, kShift);
}
QUORLANE_TARGET_AVX2 inline TwoBlockLines add16(TwoBlockLines a, TwoBlockLines b) {
  return {_mm256_add_epi16(a.v, b.v)};
}
QUORLANE_TARGET_AVX2 inline TwoBlockLines sub16(TwoBlockLines a, TwoBlockLines b) {
  return {_mm256_sub_epi16(a.v, b.v)};
}
template <int kShift>
QUORLANE_TARGET_AVX2 inline TwoBlockLines shiftLeft16(TwoBlockLines a) {
  return {_mm256_slli_epi16(a.v, kShift)};
}
QUORLANE_TARGET_AVX512 inline FourBlockLines add16(FourBlockLines a, FourBlockLines b) {
  return {_mm512_add_epi16(a.v, b.v)};
}
QUORLANE_TARGET_AVX512 inline FourBlockLines sub16(FourBlockLines a, FourBlockLines b) {
  return {_mm512_sub_epi16(a.v, b.v)};
}
template <int kShift>
QUORLANE_TARGET_AVX512 inline FourBlockLines shiftLeft16(FourBlockLines a) {
  return {_mm512_maskz_slli_epi16(0xFFFFFFFF, a.v, kShift)};
}

template <class V>
V splat16(int16_t value);
template <>
QUORLANE_TARGET_SSE2 inline __m128i splat16<__m128i>(int16_t value) {
  return _mm_set1_epi16(value);
}
template <>
QUORLANE_TARGET_AVX2 inline TwoBlockLines splat16<TwoBlockLines>(int16_t value) {
  return {_mm256_set1_epi16(value)};
}
template <>
QUORLANE_TARGET_AVX512 inline FourBlockLines splat16<FourBlockLines>(int16_t value) {
  return {_mm512_set1_epi16(value)};
}
// Values limited to -256..255.
QUORLANE_TARGET_SSE2 inline __m128i clampToSamples(__m128i v) {
  return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-256)), _mm_set1_epi16(255));
}
QUORLANE_TARGET_AVX2 inline TwoBlockLines clampToSamples(TwoBlockLines v) {
  return {_mm256_min_epi16(_mm256_max_epi16(v.v, _mm256_set1_epi16(-256)), _mm256_set1_epi16(255))};
}
QUORLANE_TARGET_AVX512 inline FourBlockLines clampToSamples(FourBlockLines v) {
  constexpr __mmask32 kAll = 0xFFFFFFFF;
  return {_mm512_maskz_min_epi16(kAll, _mm512_maskz_max_epi16(kAll, v.v, _mm512_set1_epi16(-256)),
                                 _mm512_set1_epi16(255))};
}

// ---------------------------------------------------------------- eight 32-bit values
//
// The transforms hold eight lines per vector: 16-bit values in one SSE2 register, 32-bit ones in
// two (Sse2Wide) or, with AVX2, in one register (Avx2Wide). The transforms are written once over
// the 32-bit type; their entry points flatten them into code for their own instruction set.

struct Sse2Wide {
  using Lines = __m128i;  // eight lines of 16-bit values
  __m128i lo, hi;         // lanes 0-3 and 4-7

  // a * ca + b * cb per lane, exact in 32 bits.
  QUORLANE_TARGET_SSE2 static Sse2Wide pairProducts(__m128i a, __m128i b, int16_t ca, int16_t cb) {
    const __m128i c = pairConstant(ca, cb);
    return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), c), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), c)};
  }
  // (x + bias) >> kShift, arithmetic.
  template <int kShift>
  QUORLANE_TARGET_SSE2 static Sse2Wide roundedShift(Sse2Wide x, int32_t bias) {
    const __m128i b = _mm_set1_epi32(bias);
    return {_mm_srai_epi32(_mm_add_epi32(x.lo, b), kShift), _mm_srai_epi32(_mm_add_epi32(x.hi, b), kShift)};
  }
  // 16-bit values of results known to fit (saturated otherwise).
  QUORLANE_TARGET_SSE2 static __m128i narrow(Sse2Wide x) { return _mm_packs_epi32(x.lo, x.hi); }
  // The low 16 bits of each value, as a conversion to int16_t keeps them.
  QUORLANE_TARGET_SSE2 static __m128i wrapTo16(Sse2Wide x) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(x.lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(x.hi, 16), 16));
  }
  // (181 x + 128) >> 8 with the product modulo 2^32, as the plain kernel's halfSqrt2.
  QUORLANE_TARGET_SSE2 static Sse2Wide halfSqrt2(Sse2Wide x) { return {halfSqrt2(x.lo), halfSqrt2(x.hi)}; }

  QUORLANE_TARGET_SSE2 friend Sse2Wide operator+(Sse2Wide a, Sse2Wide b) {
    return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)};
  }
  QUORLANE_TARGET_SSE2 friend Sse2Wide operator-(Sse2Wide a, Sse2Wide b) {
    return {_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)};
  }

  QUORLANE_TARGET_SSE2 static __m128i pairConstant(int16_t ca, int16_t cb) {
    const uint32_t pair = static_cast<uint32_t>(static_cast<uint16_t>(cb)) << 16 | static_cast<uint16_t>(ca);
    return _mm_set1_epi32(static_cast<int32_t>(pair));
  }
  QUORLANE_TARGET_SSE2 static __m128i halfSqrt2(__m128i x) {
    __m128i p = _mm_add_epi32(_mm_slli_epi32(x, 7), _mm_slli_epi32(x, 5));  // 181 = 128 + 32 + 16 + 4 + 1
    p = _mm_add_epi32(p, _mm_add_epi32(_mm_slli_epi32(x, 4), _mm_slli_epi32(x, 2)));
    p = _mm_add_epi32(p, _mm_add_epi32(x, _mm_set1_epi32(128)));
    return _mm_srai_epi32(p, 8);
  }
};

struct Avx2Wide {
  using Lines = __m128i;
  __m256i v;  // lanes 0-7

  QUORLANE_TARGET_AVX2 static Avx2Wide pairProducts(__m128i a, __m128i b, int16_t ca, int16_t cb) {
    const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(a, b)),
                                                  _mm_unpackhi_epi16(a, b), 1);
    return {_mm256_madd_epi16(pairs, _mm256_broadcastsi128_si256(Sse2Wide::pairConstant(ca, cb)))};
  }
  template <int kShift>
  QUORLANE_TARGET_AVX2 static Avx2Wide roundedShift(Avx2Wide x, int32_t bias) {
    return {_mm256_srai_epi32(_mm256_add_epi32(x.v, _mm256_set1_epi32(bias)), kShift)};
  }
  QUORLANE_TARGET_AVX2 static __m128i narrow(Avx2Wide x) {
    return _mm_packs_epi32(_mm256_castsi256_si128(x.v), _mm256_extracti128_si256(x.v, 1));
  }
  QUORLANE_TARGET_AVX2 static __m128i wrapTo16(Avx2Wide x) {
    return narrow({_mm256_srai_epi32(_mm256_slli_epi32(x.v, 16), 16)});
  }
  QUORLANE_TARGET_AVX2 static Avx2Wide halfSqrt2(Avx2Wide x) {
    const __m256i product = _mm256_mullo_epi32(x.v, _mm256_set1_epi32(181));  // modulo 2^32
    return {_mm256_srai_epi32(_mm256_add_epi32(product, _mm256_set1_epi32(128)), 8)};
  }

  QUORLANE_TARGET_AVX2 friend Avx2Wide operator+(Avx2Wide a, Avx2Wide b) { return {_mm256_add_epi32(a.v, b.v)}; }
  QUORLANE_TARGET_AVX2 friend Avx2Wide operator-(Avx2Wide a, Avx2Wide b) { return {_mm256_sub_epi32(a.v, b.v)}; }
};

// Eight lines of two blocks, one block in each 128-bit half: Sse2Wide twice over.
struct Avx2PairWide {
  using Lines = TwoBlockLines;
  __m256i lo, hi;  // lanes 0-3 and 4-7 of each block

  QUORLANE_TARGET_AVX2 static Avx2PairWide pairProducts(TwoBlockLines a, TwoBlockLines b, int16_t ca, int16_t cb) {
    const __m256i c = _mm256_broadcastsi128_si256(Sse2Wide::pairConstant(ca, cb));
    return {_mm256_madd_epi16(_mm256_unpacklo_epi16(a.v, b.v), c),
            _mm256_madd_epi16(_mm256_unpackhi_epi16(a.v, b.v), c)};
  }
  template <int kShift>
  QUORLANE_TARGET_AVX2 static Avx2PairWide roundedShift(Avx2PairWide x, int32_t bias) {
    const __m256i b = _mm256_set1_epi32(bias);
    return {_mm256_srai_epi32(_mm256_add_epi32(x.lo, b), kShift), _mm256_srai_epi32(_mm256_add_epi32(x.hi, b), kShift)};
  }
  QUORLANE_TARGET_AVX2 static TwoBlockLines narrow(Avx2PairWide x) { return {_mm256_packs_epi32(x.lo, x.hi)}; }
  QUORLANE_TARGET_AVX2 static TwoBlockLines wrapTo16(Avx2PairWide x) {
    return narrow({_mm256_srai_epi32(_mm256_slli_epi32(x.lo, 16), 16), _mm256_srai_epi32(_mm256_slli_epi32(x.hi, 16), 16)});
  }
  QUORLANE_TARGET_AVX2 static Avx2PairWide halfSqrt2(Avx2PairWide x) {
    const __m256i factor = _mm256_set1_epi32(181), bias = _mm256_set1_epi32(128);  // the product modulo 2^32
    return {_mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(x.lo, factor), bias), 8),
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(x.hi, factor), bias), 8)};
  }

  QUORLANE_TARGET_AVX2 friend Avx2PairWide operator+(Avx2PairWide a, Avx2PairWide b) {
    return {_mm256_add_epi32(a.lo, b.lo), _mm256_add_epi32(a.hi, b.hi)};
  }
  QUORLANE_TARGET_AVX2 friend Avx2PairWide operator-(Avx2PairWide a, Avx2PairWide b) {
    return {_mm256_sub_epi32(a.lo, b.lo), _mm256_sub_epi32(a.hi, b.hi)};
  }
};

// Eight lines of four blocks, one block in each 128-bit quarter: Sse2Wide four times over.
struct Avx512QuadWide {
  using Lines = FourBlockLines;
  __m512i lo, hi;  // lanes 0-3 and 4-7 of each block

  QUORLANE_TARGET_AVX512 static Avx512QuadWide pairProducts(FourBlockLines a, FourBlockLines b, int16_t ca, int16_t cb) {
    const __m512i c = _mm512_maskz_broadcast_i32x4(0xFFFF, Sse2Wide::pairConstant(ca, cb));
    return {_mm512_madd_epi16(_mm512_unpacklo_epi16(a.v, b.v), c),
            _mm512_madd_epi16(_mm512_unpackhi_epi16(a.v, b.v), c)};
  }
  template <int kShift>
  QUORLANE_TARGET_AVX512 static Avx512QuadWide roundedShift(Avx512QuadWide x, int32_t bias) {
    const __m512i b = _mm512_set1_epi32(bias);
    return {_mm512_maskz_srai_epi32(0xFFFF, _mm512_add_epi32(x.lo, b), kShift), _mm512_maskz_srai_epi32(0xFFFF, _mm512_add_epi32(x.hi, b), kShift)};
  }
  QUORLANE_TARGET_AVX512 static FourBlockLines narrow(Avx512QuadWide x) { return {_mm512_packs_epi32(x.lo, x.hi)}; }
  QUORLANE_TARGET_AVX512 static FourBlockLines wrapTo16(Avx512QuadWide x) {
    return narrow({sext16(x.lo), sext16(x.hi)});
  }
  QUORLANE_TARGET_AVX512 static Avx512QuadWide halfSqrt2(Avx512QuadWide x) {
    const __m512i factor = _mm512_set1_epi32(181), bias = _mm512_set1_epi32(128);  // the product modulo 2^32
    return {_mm512_maskz_srai_epi32(0xFFFF, _mm512_add_epi32(_mm512_mullo_epi32(x.lo, factor), bias), 8),
            _mm512_maskz_srai_epi32(0xFFFF, _mm512_add_epi32(_mm512_mullo_epi32(x.hi, factor), bias), 8)};
  }
  // The low 16 bits of each value, sign-extended.
  QUORLANE_TARGET_AVX512 static __m512i sext16(__m512i v) {
    return _mm512_maskz_srai_epi32(0xFFFF, _mm512_maskz_slli_epi32(0xFFFF, v, 16), 16);
  }

  QUORLANE_TARGET_AVX512 friend Avx512QuadWide operator+(Avx512QuadWide a, Avx512QuadWide b) {
    return {_mm512_add_epi32(a.lo, b.lo), _mm512_add_epi32(a.hi, b.hi)};
  }
  QUORLANE_TARGET_AVX512 friend Avx512QuadWide operator-(Avx512QuadWide a, Avx512QuadWide b) {
    return {_mm512_sub_epi32(a.lo, b.lo), _mm512_sub_epi32(a.hi, b.hi)};
  }
};

// ---------------------------------------------------------------- forward DCT

// The 8-point passes of forwardDctInteger over eight vectors d[n] (element n of eight lines, one
// line per lane). The rotations are the plain pass's products regrouped per input:
// out2 = (tmp12 + tmp13) * FIX(0.541196100) + tmp13 * FIX(0.765366865) = tmp12 * 4433 + tmp13 * 10703,
// and likewise for the odd outputs, whose z5 term is spread over tmp4 .. tmp7.
template <class W>
struct LlmOutputs {
  typename W::Lines even0, even4;  // tmp10 +- tmp11 (16 bits; the row pass only)
  W sum0, sum4;          // the same in 32 bits (the column pass, where they outgrow 16 bits)
  W rotated[8];          // outputs 1, 2, 3, 5, 6, 7 before rounding
};

template <class W>
inline LlmOutputs<W> llmPass(const typename W::Lines d[8], bool wideEven) {
  using V = typename W::Lines;
  const V tmp0 = add16(d[0], d[7]), tmp7 = sub16(d[0], d[7]);
  const V tmp1 = add16(d[1], d[6]), tmp6 = sub16(d[1], d[6]);
  const V tmp2 = add16(d[2], d[5]), tmp5 = sub16(d[2], d[5]);
  const V tmp3 = add16(d[3], d[4]), tmp4 = sub16(d[3], d[4]);
  const V tmp10 = add16(tmp0, tmp3), tmp13 = sub16(tmp0, tmp3);
  const V tmp11 = add16(tmp1, tmp2), tmp12 = sub16(tmp1, tmp2);
  LlmOutputs<W> o{};
  if (wideEven) {
    o.sum0 = W::pairProducts(tmp10, tmp11, 1, 1);
    o.sum4 = W::pairProducts(tmp10, tmp11, 1, -1);
  } else {
    o.even0 = add16(tmp10, tmp11);
    o.even4 = sub16(tmp10, tmp11);
  }
  o.rotated[2] = W::pairProducts(tmp12, tmp13, 4433, 10703);
  o.rotated[6] = W::pairProducts(tmp12, tmp13, -10704, 4433);
  o.rotated[7] = W::pairProducts(tmp4, tmp5, -11363, 9633) + W::pairProducts(tmp6, tmp7, -6436, 2260);
  o.rotated[5] = W::pairProducts(tmp4, tmp5, 9633, 2261) + W::pairProducts(tmp6, tmp7, -11362, 6437);
  o.rotated[3] = W::pairProducts(tmp4, tmp5, -6436, -11362) + W::pairProducts(tmp6, tmp7, -2259, 9633);
  o.rotated[1] = W::pairProducts(tmp4, tmp5, 2260, 6437) + W::pairProducts(tmp6, tmp7, 9633, 11363);
  return o;
}

constexpr int kRotatedOutputs[6] = {1, 2, 3, 5, 6, 7};

// The rows of the samples in v become the rows of the coefficients.
template <class W>
inline void forwardDctLines(typename W::Lines v[8]) {
  // Row pass, one row per lane: even outputs << 2, rotated ones (x + 1024) >> 11.
  transpose8x8(v);
  const LlmOutputs<W> rows = llmPass<W>(v, false);
  v[0] = shiftLeft16<2>(rows.even0);
  v[4] = shiftLeft16<2>(rows.even4);
  for (int k : kRotatedOutputs) v[k] = W::narrow(W::template roundedShift<11>(rows.rotated[k], 1024));
  // Column pass, one column per lane, with the final (v + 4) >> 3 folded into its rounding:
  // ((x + 2) >> 2 + 4) >> 3 = (x + 18) >> 5 and ((x + 16384) >> 15 + 4) >> 3 = (x + 147456) >> 18.
  transpose8x8(v);
  const LlmOutputs<W> columns = llmPass<W>(v, true);
  v[0] = W::narrow(W::template roundedShift<5>(columns.sum0, 18));
  v[4] = W::narrow(W::template roundedShift<5>(columns.sum4, 18));
  for (int k : kRotatedOutputs) v[k] = W::narrow(W::template roundedShift<18>(columns.rotated[k], 147456));
}

template <class W>
inline void forwardDctWith(int16_t* block) {
  __m128i v[8];
  for (int r = 0; r < 8; ++r) v[r] = load8x16(block + 8 * r);
  forwardDctLines<W>(v);
  for (int r = 0; r < 8; ++r) store8x16(block + 8 * r, v[r]);
}

// ---------------------------------------------------------------- inverse DCT

constexpr int16_t kW1 = 2841, kW2 = 2676, kW3 = 2408, kW5 = 1609, kW6 = 1108, kW7 = 565;

// The butterflies shared by both passes of the Chen-Wang transform, from the products of the
// odd inputs (x4 .. x7), of inputs 2 and 6 (x2, x3) and the DC and input-4 terms (x0, x1).
template <class W>
struct ChenWangTerms {
  W x0, x1, x2, x3, x4, x5, x6, x7;
};

// Outputs 0..7 (before the final shift) in order.
template <class W>
inline void chenWangButterflies(const ChenWangTerms<W>& t, W out[8]) {
  const W x8 = t.x0 + t.x1, x0 = t.x0 - t.x1;
  const W x1 = t.x4 + t.x6, x4 = t.x4 - t.x6;
  const W x6 = t.x5 + t.x7, x5 = t.x5 - t.x7;
  const W x7 = x8 + t.x3, x8b = x8 - t.x3;
  const W x3 = x0 + t.x2, x0b = x0 - t.x2;
  const W x2 = W::halfSqrt2(x4 + x5), x4b = W::halfSqrt2(x4 - x5);
  out[0] = x7 + x1;
  out[1] = x3 + x2;
  out[2] = x0b + x4b;
  out[3] = x8b + x6;
  out[4] = x8b - x6;
  out[5] = x0b - x4b;
  out[6] = x3 - x2;
  out[7] = x7 - x1;
}

// Products of one pass: b[k] is input k of eight lines. The plain pass's two-step products
// (x8 = W7 (x4 + x5); x4 = x8 + (W1 - W7) x4 ...) regroup into W1 x4 + W7 x5 and so on.
// dcScale / dcBias: x0 = b0 * dcScale + dcBias, x1 = b4 * dcScale; productBias is added to the
// other products before kProductShift (the column pass's (p + 4) >> 3).
template <class W, int kProductShift>
inline ChenWangTerms<W> chenWangTerms(const typename W::Lines b[8], int16_t dcScale, int16_t dcBias,
                                      int32_t productBias) {
  using V = typename W::Lines;
  const V one = splat16<V>(1), zero = splat16<V>(0);
  auto scaled = [&](W p) { return kProductShift ? W::template roundedShift<kProductShift>(p, productBias) : p; };
  ChenWangTerms<W> t;
  t.x0 = W::pairProducts(b[0], one, dcScale, dcBias);
  t.x1 = W::pairProducts(b[4], zero, dcScale, 0);
  t.x4 = scaled(W::pairProducts(b[1], b[7], kW1, kW7));
  t.x5 = scaled(W::pairProducts(b[1], b[7], kW7, -kW1));
  t.x6 = scaled(W::pairProducts(b[5], b[3], kW5, kW3));
  t.x7 = scaled(W::pairProducts(b[5], b[3], kW3, -kW5));
  t.x2 = scaled(W::pairProducts(b[2], b[6], kW6, -kW2));
  t.x3 = scaled(W::pairProducts(b[2], b[6], kW2, kW6));
  return t;
}

// The rows of the coefficients in v become the rows of the samples.
template <class W>
inline void inverseDctLines(typename W::Lines v[8]) {
  // Rows, one per lane: x0 = (DC << 11) + 128, results >> 8 kept as 16-bit values. (The plain
  // shortcut for rows without AC terms gives the same values.)
  transpose8x8(v);
  W out[8];
  chenWangButterflies<W>(chenWangTerms<W, 0>(v, 2048, 128, 0), out);
  for (int k = 0; k < 8; ++k) v[k] = W::wrapTo16(W::template roundedShift<8>(out[k], 0));
  // Columns, one per lane: x0 = (DC << 8) + 8192, products (p + 4) >> 3, results >> 14 clamped.
  transpose8x8(v);
  chenWangButterflies<W>(chenWangTerms<W, 3>(v, 256, 8192, 4), out);
  for (int k = 0; k < 8; ++k) v[k] = clampToSamples(W::narrow(W::template roundedShift<14>(out[k], 0)));
}

template <class W>
inline void inverseDctWith(int16_t* block) {
  __m128i v[8];
  for (int r = 0; r < 8; ++r) v[r] = load8x16(block + 8 * r);
  inverseDctLines<W>(v);
  for (int r = 0; r < 8; ++r) store8x16(block + 8 * r, v[r]);
}

// The entry points: flatten inlines the 32-bit operations, so each is compiled for its own target.
QUORLANE_TARGET_SSE2 __attribute__((flatten)) void forwardDctSse2(int16_t* block) {
  forwardDctWith<Sse2Wide>(block);
}
QUORLANE_TARGET_AVX2 __attribute__((flatten)) void forwardDctAvx2(int16_t* block) {
  forwardDctWith<Avx2Wide>(block);
}
// Eight samples of two blocks' lines, widened: the first block's in the low half.
QUORLANE_TARGET_AVX2 inline TwoBlockLines lineOfBoth(const uint8_t* const first[2], int32_t offset) {
  const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first[0] + offset));
  const __m128i both =
      _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(a), reinterpret_cast<const double*>(first[1] + offset)));
  return {_mm256_cvtepu8_epi16(both)};
}

// Two differences side by side, the samples of a line of both in one register, and both transforms at once.
QUORLANE_TARGET_AVX2 __attribute__((flatten)) void differenceDctPairAvx2(const uint8_t* const sources[2],
                                                                          int32_t sourcePitch,
                                                                          const uint8_t* const predictions[2],
                                                                          int32_t predictionPitch, int16_t* blocks) {
  TwoBlockLines v[8];
  for (int32_t j = 0; j < 8; ++j)
    v[j] = sub16(lineOfBoth(sources, j * sourcePitch), lineOfBoth(predictions, j * predictionPitch));
  forwardDctLines<Avx2PairWide>(v);
  for (int32_t r = 0; r < 8; ++r) {
    store8x16(blocks + 8 * r, _mm256_castsi256_si128(v[r].v));
    store8x16(blocks + 64 + 8 * r, _mm256_extracti128_si256(v[r].v, 1));
  }
}

// Two blocks in the halves of the registers.
QUORLANE_TARGET_AVX2 __attribute__((flatten)) void inverseDctPairAvx2(int16_t* blocks) {
  TwoBlockLines v[8];
  for (int r = 0; r < 8; ++r) v[r] = {_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(blocks + 64 + 8 * r),
                                                          reinterpret_cast<const __m128i*>(blocks + 8 * r))};
  inverseDctLines<Avx2PairWide>(v);
  for (int r = 0; r < 8; ++r)
    _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(blocks + 64 + 8 * r), reinterpret_cast<__m128i*>(blocks + 8 * r),
                         v[r].v);
}

// Eight samples of four blocks' lines, widened: block k in quarter k.
QUORLANE_TARGET_AVX512 inline FourBlockLines lineOfFour(const uint8_t* const first[4], int32_t offset) {
  auto two = [&](int k) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first[k] + offset));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(a), reinterpret_cast<const double*>(first[k + 1] + offset)));
  };
  return {_mm512_cvtepu8_epi16(_mm256_inserti128_si256(_mm256_castsi128_si256(two(0)), two(2), 1))};
}

QUORLANE_TARGET_AVX512 __attribute__((flatten)) void differenceDctQuadAvx512(const uint8_t* const sources[4],
                                                                             int32_t sourcePitch,
                                                                             const uint8_t* const predictions[4],
                                                                             int32_t predictionPitch, int16_t* blocks) {
  FourBlockLines v[8];
  for (int32_t j = 0; j < 8; ++j)
    v[j] = sub16(lineOfFour(sources, j * sourcePitch), lineOfFour(predictions, j * predictionPitch));
  forwardDctLines<Avx512QuadWide>(v);
  for (int32_t r = 0; r < 8; ++r) {
    store8x16(blocks + 8 * r, _mm512_maskz_extracti32x4_epi32(0xF, v[r].v, 0));
    store8x16(blocks + 64 + 8 * r, _mm512_maskz_extracti32x4_epi32(0xF, v[r].v, 1));
    store8x16(blocks + 128 + 8 * r, _mm512_maskz_extracti32x4_epi32(0xF, v[r].v, 2));
    store8x16(blocks + 192 + 8 * r, _mm512_maskz_extracti32x4_epi32(0xF, v[r].v, 3));
  }
}

// Four blocks in the quarters of the registers.
QUORLANE_TARGET_AVX512 __attribute__((flatten)) void inverseDctQuadAvx512(int16_t* blocks) {
  FourBlockLines v[8];
  for (int r = 0; r < 8; ++r) {
    __m512i line = _mm512_castsi128_si512(load8x16(blocks + 8 * r));
    line = _mm512_inserti32x4(line, load8x16(blocks + 64 + 8 * r), 1);
    line = _mm512_inserti32x4(line, load8x16(blocks + 128 + 8 * r), 2);
    v[r] = {_mm512_inserti32x4(line, load8x16(blocks + 192 + 8 * r), 3)};
  }
  inverseDctLines<Avx512QuadWide>(v);
  for (int r = 0; r < 8; ++r) {
    store8x16(blocks + 8 * r, _mm512_maskz_extracti32x4_epi32(0xF, v[r].v, 0));
    store8x16(blocks + 64 + 8 * r, _mm512_maskz_extracti32x4_epi32(0xF, v[r].v, 1));
    store8x16(blocks + 128 + 8 * r, _mm512_maskz_extracti32x4_epi32(0xF, v[r].v, 2));
    store8x16(blocks + 192 + 8 * r, _mm512_maskz_extracti32x4_epi32(0xF, v[r].v, 3));
  }
}

QUORLANE_TARGET_SSE2 __attribute__((flatten)) void inverseDctSse2(int16_t* block) {
  inverseDctWith<Sse2Wide>(block);
}
QUORLANE_TARGET_AVX2 __attribute__((flatten)) void inverseDctAvx2(int16_t* block) {
  inverseDctWith<Avx2Wide>(block);
}

// ---------------------------------------------------------------- inverse quantisation

// Sixteen-bit lanes for the inverse quantisers: eight with SSE2, thirty-two with AVX-512 (whose
// unpacks and packs work within 128-bit lanes, so that they keep the order as SSE2's do).
struct Sse2Words {
  using V = __m128i;
  static constexpr int kCount = 8;
  QUORLANE_TARGET_SSE2 static V load(const int16_t* p) { return load8x16(p); }
  QUORLANE_TARGET_SSE2 static void store(int16_t* p, V v) { store8x16(p, v); }
  // W x q of the matrix entries (at most 255 x 112, so 16 bits hold it).
  QUORLANE_TARGET_SSE2 static V weightTimesQuantiser(const uint8_t* matrix, int32_t mquant) {
    const __m128i w = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(matrix)), _mm_setzero_si128());
    return _mm_mullo_epi16(w, _mm_set1_epi16(static_cast<int16_t>(mquant)));
  }
  QUORLANE_TARGET_SSE2 static V splat(int16_t v) { return _mm_set1_epi16(v); }
  QUORLANE_TARGET_SSE2 static V add(V a, V b) { return _mm_add_epi16(a, b); }
  QUORLANE_TARGET_SSE2 static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
  QUORLANE_TARGET_SSE2 static V andBits(V a, V b) { return _mm_and_si128(a, b); }
  QUORLANE_TARGET_SSE2 static V xorBits(V a, V b) { return _mm_xor_si128(a, b); }
  QUORLANE_TARGET_SSE2 static V min(V a, V b) { return _mm_min_epi16(a, b); }
  QUORLANE_TARGET_SSE2 static V max(V a, V b) { return _mm_max_epi16(a, b); }
  // m * wq / 2^kShift, the division truncating towards zero, saturated to 16 bits.
  template <int kShift>
  QUORLANE_TARGET_SSE2 static V scaleTowardsZero(V m, V wq) {
    const __m128i low = _mm_mullo_epi16(m, wq), high = _mm_mulhi_epi16(m, wq);
    return _mm_packs_epi32(divide<kShift>(_mm_unpacklo_epi16(low, high)), divide<kShift>(_mm_unpackhi_epi16(low, high)));
  }
  template <int kShift>
  QUORLANE_TARGET_SSE2 static __m128i divide(__m128i x) {
    const __m128i bias = _mm_srli_epi32(_mm_srai_epi32(x, 31), 32 - kShift);  // 2^kShift - 1 for x < 0
    return _mm_srai_epi32(_mm_add_epi32(x, bias), kShift);
  }
  QUORLANE_TARGET_SSE2 static V withFirst(V v, int16_t first) { return _mm_insert_epi16(v, first, 0); }
  // The low bit of the sum of the lanes.
  QUORLANE_TARGET_SSE2 static int32_t sumParity(V lowBits) {
    lowBits = _mm_xor_si128(lowBits, _mm_srli_si128(lowBits, 8));
    lowBits = _mm_xor_si128(lowBits, _mm_srli_si128(lowBits, 4));
    lowBits = _mm_xor_si128(lowBits, _mm_srli_si128(lowBits, 2));
    return _mm_cvtsi128_si32(lowBits) & 1;
  }
};

// The masked forms with every lane selected, as in Avx512Lanes; the vectors travel wrapped.
struct Avx512Words {
  struct V {
    __m512i v;
  };
  static constexpr int kCount = 32;
  static constexpr __mmask32 kAll = 0xFFFFFFFF;
  QUORLANE_TARGET_AVX512 static V load(const int16_t* p) { return {_mm512_loadu_si512(p)}; }
  QUORLANE_TARGET_AVX512 static void store(int16_t* p, V v) { _mm512_storeu_si512(p, v.v); }
  QUORLANE_TARGET_AVX512 static V weightTimesQuantiser(const uint8_t* matrix, int32_t mquant) {
    const __m512i w =
        _mm512_maskz_cvtepu8_epi16(kAll, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(matrix)));
    return {_mm512_mullo_epi16(w, _mm512_set1_epi16(static_cast<int16_t>(mquant)))};
  }
  QUORLANE_TARGET_AVX512 static V splat(int16_t v) { return {_mm512_set1_epi16(v)}; }
  QUORLANE_TARGET_AVX512 static V add(V a, V b) { return {_mm512_add_epi16(a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static V sub(V a, V b) { return {_mm512_sub_epi16(a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static V andBits(V a, V b) { return {_mm512_and_si512(a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static V xorBits(V a, V b) { return {_mm512_xor_si512(a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static V min(V a, V b) { return {_mm512_maskz_min_epi16(kAll, a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static V max(V a, V b) { return {_mm512_maskz_max_epi16(kAll, a.v, b.v)}; }
  template <int kShift>
  QUORLANE_TARGET_AVX512 static V scaleTowardsZero(V m, V wq) {
    const __m512i low = _mm512_mullo_epi16(m.v, wq.v), high = _mm512_mulhi_epi16(m.v, wq.v);
    return {_mm512_packs_epi32(divide<kShift>(_mm512_unpacklo_epi16(low, high)),
                               divide<kShift>(_mm512_unpackhi_epi16(low, high)))};
  }
  template <int kShift>
  QUORLANE_TARGET_AVX512 static __m512i divide(__m512i x) {
    const __m512i bias = _mm512_maskz_srli_epi32(0xFFFF, _mm512_maskz_srai_epi32(0xFFFF, x, 31), 32 - kShift);
    return _mm512_maskz_srai_epi32(0xFFFF, _mm512_add_epi32(x, bias), kShift);
  }
  QUORLANE_TARGET_AVX512 static V withFirst(V v, int16_t first) {
    return {_mm512_mask_mov_epi16(v.v, 1, _mm512_set1_epi16(first))};
  }
  QUORLANE_TARGET_AVX512 static int32_t sumParity(V lowBits) {
    const __m256i half = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xFF, lowBits.v, 0),
                                          _mm512_maskz_extracti64x4_epi64(0xFF, lowBits.v, 1));
    return Sse2Words::sumParity(_mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1)));
  }
};

// Per lane: -1 for negative values, 0 for 0, +1 for positive ones.
template <class W>
inline typename W::V signOf(typename W::V v) {
  return W::min(W::max(v, W::splat(-1)), W::splat(1));
}

// An even non-zero value moves one step towards zero.
template <class W>
inline typename W::V oddify(typename W::V v) {
  const typename W::V one = W::splat(1);
  const typename W::V evenMask = W::sub(W::andBits(v, one), one);  // -1 for even values, else 0
  return W::sub(v, W::andBits(signOf<W>(v), evenMask));
}

// Intra: DC << (3 - intra_dc_precision), AC = level W q / 16; non-intra: (2 level + sign) W q / 32.
// MPEG-2 syntax inverts the lowest bit of coefficient 63 when the sum is even; MPEG-1 syntax
// makes every even non-zero value odd before the clamp.
template <class W, bool kIntra, bool kMpeg2>
inline void inverseQuantiseWith(int16_t* block, const QuantiserParams& p) {
  using V = typename W::V;
  const int32_t dc = block[0] * (1 << (3 - p.intraDcPrecision));
  const int16_t clampedDc = static_cast<int16_t>(dc < -2048 ? -2048 : (dc > 2047 ? 2047 : dc));
  V parity = W::splat(0);
  for (int i = 0; i < 64; i += W::kCount) {
    const V level = W::load(block + i);
    const V wq = W::weightTimesQuantiser(p.matrix + i, p.mquant);
    V value;
    if constexpr (kIntra) {
      value = W::template scaleTowardsZero<4>(level, wq);
    } else {
      value = W::template scaleTowardsZero<5>(W::add(W::add(level, level), signOf<W>(level)), wq);
    }
    if constexpr (!kMpeg2) value = oddify<W>(value);
    value = W::min(W::max(value, W::splat(-2048)), W::splat(2047));
    if (kIntra && i == 0) value = W::withFirst(value, clampedDc);
    parity = W::xorBits(parity, value);
    W::store(block + i, value);
  }
  if (kMpeg2 && W::sumParity(parity) == 0) block[63] ^= 1;
}

// The entry points: flatten inlines the lane operations, so each is compiled for its own target.
template <bool kIntra, bool kMpeg2>
QUORLANE_TARGET_SSE2 __attribute__((flatten)) void inverseQuantiseSse2(int16_t* block, const QuantiserParams& p) {
  inverseQuantiseWith<Sse2Words, kIntra, kMpeg2>(block, p);
}
template <bool kIntra, bool kMpeg2>
QUORLANE_TARGET_AVX512 __attribute__((flatten)) void inverseQuantiseAvx512(int16_t* block, const QuantiserParams& p) {
  inverseQuantiseWith<Avx512Words, kIntra, kMpeg2>(block, p);
}

// ---------------------------------------------------------------- differences and reconstruction

QUORLANE_TARGET_SSE2 inline __m128i load8x8Widened(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

QUORLANE_TARGET_SSE2 void blockDifferenceSse2(const uint8_t* source, int32_t sourcePitch, const uint8_t* prediction,
                                              int32_t predictionPitch, int16_t* block) {
  for (int j = 0; j < 8; ++j, source += sourcePitch, prediction += predictionPitch)
    store8x16(block + 8 * j, _mm_sub_epi16(load8x8Widened(source), load8x8Widened(prediction)));
}

// Saturation to unsigned bytes is the clamp to 0..255.
QUORLANE_TARGET_SSE2 void reconstructBlockSse2(const uint8_t* prediction, int32_t predictionPitch,
                                               const int16_t* residual, uint8_t* out, int32_t outPitch) {
  for (int j = 0; j < 8; ++j, prediction += predictionPitch, out += outPitch) {
    const __m128i sum = _mm_add_epi16(load8x8Widened(prediction), load8x16(residual + 8 * j));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(sum, sum));
  }
}

// One line of a prediction, 16 (or the low 8) samples: _mm_avg_epu8 is (a + b + 1) >> 1; four
// neighbours are summed in 16 bits.
template <bool kWide>
QUORLANE_TARGET_SSE2 inline __m128i loadLine(const uint8_t* p) {
  if constexpr (kWide) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <bool kWide>
QUORLANE_TARGET_SSE2 inline __m128i predictedLine(const uint8_t* ref, int32_t refPitch, bool xh, bool yh) {
  const __m128i a = loadLine<kWide>(ref);
  if (!xh && !yh) return a;
  if (!yh) return _mm_avg_epu8(a, loadLine<kWide>(ref + 1));
  const __m128i c = loadLine<kWide>(ref + refPitch);
  if (!xh) return _mm_avg_epu8(a, c);
  const __m128i b = loadLine<kWide>(ref + 1), d = loadLine<kWide>(ref + refPitch + 1);
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  const __m128i low = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                    _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
  __m128i high = zero;
  if constexpr (kWide) {
    high = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                         _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    high = _mm_srli_epi16(_mm_add_epi16(high, two), 2);
  }
  return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(low, two), 2), high);
}

template <bool kWide>
QUORLANE_TARGET_SSE2 void predictLines(const uint8_t* ref, int32_t refPitch, uint8_t* dst, int32_t dstPitch,
                                       int32_t h, bool xh, bool yh, bool average) {
  for (int32_t j = 0; j < h; ++j, ref += refPitch, dst += dstPitch) {
    __m128i v = predictedLine<kWide>(ref, refPitch, xh, yh);
    if (average) v = _mm_avg_epu8(loadLine<kWide>(dst), v);
    if constexpr (kWide) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), v);
    }
  }
}

QUORLANE_TARGET_SSE2 void predictBlockSse2(const uint8_t* ref, int32_t refPitch, uint8_t* dst, int32_t dstPitch,
                                           int32_t w, int32_t h, bool xh, bool yh, bool average) {
  if (w == 16) {
    predictLines<true>(ref, refPitch, dst, dstPitch, h, xh, yh, average);
  } else if (w == 8) {
    predictLines<false>(ref, refPitch, dst, dstPitch, h, xh, yh, average);
  } else {
    predictBlockPlain(ref, refPitch, dst, dstPitch, w, h, xh, yh, average);
  }
}

// The raster mask, sixteen values per byte mask (the equal-to-zero words packed to bytes), moved
// to scan order.
QUORLANE_TARGET_SSE2 uint64_t nonZeroInScanOrderSse2(const int16_t* block, const ScanOrder& order) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i bytes = _mm_packs_epi16(_mm_cmpeq_epi16(load8x16(block + i), zero),
                                          _mm_cmpeq_epi16(load8x16(block + i + 8), zero));
    zeros |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(bytes))) << i;
  }
  return rasterToScanOrder(~zeros, order);
}

// The levels permuted to scan order, 32 at a time from both halves of the block.
QUORLANE_TARGET_AVX512 uint64_t nonZeroInScanOrderAvx512(const int16_t* block, const ScanOrder& order) {
  const __m512i low = _mm512_loadu_si512(block), high = _mm512_loadu_si512(block + 32);
  const __m512i first = _mm512_permutex2var_epi16(low, _mm512_loadu_si512(order.positions.data()), high);
  const __m512i second = _mm512_permutex2var_epi16(low, _mm512_loadu_si512(order.positions.data() + 32), high);
  return static_cast<uint64_t>(_mm512_test_epi16_mask(first, first)) |
         static_cast<uint64_t>(_mm512_test_epi16_mask(second, second)) << 32;
}

// The packed table codes of sixteen pairs (0 where the table has none or the lane is not valid),
// permuted from the table's run-ordered form.
// Entries of a 32-entry table at the low five bits of index.
QUORLANE_TARGET_AVX512 inline __m512i permuted32(const uint32_t* values, __m512i index) {
  return _mm512_permutex2var_epi32(_mm512_loadu_si512(values), index, _mm512_loadu_si512(values + 16));
}

QUORLANE_TARGET_AVX512 inline __m512i lookUpCodes(const CoefficientTable& table, __m512i run, __m512i magnitude,
                                                  __mmask16 valid) {
  const uint32_t* codes = table.codesInRunOrder_.data();
  const __mmask16 tableRun = valid & _mm512_cmplt_epi32_mask(run, _mm512_set1_epi32(kMaxTableRun + 1));
  const __mmask16 inTable = tableRun & _mm512_cmple_epi32_mask(magnitude, permuted32(table.runLargest_.data(), run));
  const __m512i index = _mm512_add_epi32(permuted32(table.runStart_.data(), run), _mm512_sub_epi32(magnitude, _mm512_set1_epi32(1)));
  const __mmask16 odd = _mm512_test_epi32_mask(index, _mm512_set1_epi32(32));
  const __mmask16 high = _mm512_test_epi32_mask(index, _mm512_set1_epi32(64));
  const __m512i low = _mm512_mask_mov_epi32(permuted32(codes, index), odd, permuted32(codes + 32, index));
  const __m512i upper = _mm512_mask_mov_epi32(permuted32(codes + 64, index), odd, permuted32(codes + 96, index));
  return _mm512_maskz_mov_epi32(inTable, _mm512_mask_mov_epi32(low, high, upper));
}

// The escapes of sixteen pairs.
QUORLANE_TARGET_AVX512 inline void escapeCodes(__m512i run, __m512i level, __m512i magnitude, bool mpeg2Syntax,
                                               __m512i& bits, __m512i& lengths) {
  constexpr __mmask16 kAll = 0xFFFF;
  const __m512i lead = _mm512_or_si512(_mm512_set1_epi32(static_cast<int32_t>(kCoefficientEscape.bits << 6)), run);
  const int32_t leadLength = kCoefficientEscape.length + 6;
  if (mpeg2Syntax) {
    bits = _mm512_or_si512(_mm512_maskz_slli_epi32(kAll, lead, 12), _mm512_and_si512(level, _mm512_set1_epi32(0xFFF)));
    lengths = _mm512_set1_epi32(leadLength + 12);
    return;
  }
  // Magnitudes from 128 on: 16 bits, the first byte 128 for negative levels, else 0.
  const __mmask16 wide = _mm512_cmpge_epi32_mask(magnitude, _mm512_set1_epi32(128));
  const __m512i levelBits =
      _mm512_or_si512(_mm512_and_si512(level, _mm512_set1_epi32(0xFF)),
                      _mm512_maskz_mov_epi32(wide & _mm512_cmplt_epi32_mask(level, _mm512_setzero_si512()),
                                             _mm512_set1_epi32(0x8000)));
  bits = _mm512_or_si512(_mm512_mask_slli_epi32(_mm512_maskz_slli_epi32(kAll, lead, 8), wide, lead, 16), levelBits);
  lengths = _mm512_mask_mov_epi32(_mm512_set1_epi32(leadLength + 8), wide, _mm512_set1_epi32(leadLength + 16));
}

// Sixteen scan positions at a time: the levels at the set bits of positions are compressed to the
// low lanes with their scan positions, whose differences give the runs; the codes come from the
// table in registers, or are escapes.
QUORLANE_TARGET_AVX512 int32_t runLevelCodesAvx512(const int16_t* block, const ScanOrder& order, int32_t first,
                                                   const CoefficientTable& table, bool mpeg2Syntax, RunLevelCodes& codes) {
  constexpr __mmask16 kAll = 0xFFFF;
  const __m512i low = _mm512_loadu_si512(block), high = _mm512_loadu_si512(block + 32);
  const __m512i front = _mm512_permutex2var_epi16(low, _mm512_loadu_si512(order.positions.data()), high);
  const __m512i back = _mm512_permutex2var_epi16(low, _mm512_loadu_si512(order.positions.data() + 32), high);
  const __m256i scanned[4] = {_mm512_maskz_extracti64x4_epi64(0xFF, front, 0), _mm512_maskz_extracti64x4_epi64(0xFF, front, 1),
                              _mm512_maskz_extracti64x4_epi64(0xFF, back, 0), _mm512_maskz_extracti64x4_epi64(0xFF, back, 1)};
  const uint64_t positions = (static_cast<uint64_t>(_mm512_test_epi16_mask(front, front)) |
                              static_cast<uint64_t>(_mm512_test_epi16_mask(back, back)) << 32) &
                             ~uint64_t{0} << first;
  int32_t previous = first - 1;
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i one = _mm512_set1_epi32(1), limit = _mm512_set1_epi32(mpeg2Syntax ? 2047 : 255);
  int32_t count = 0;
  for (int c = 0; c < 4; ++c) {
    const auto chunk = static_cast<__mmask16>(positions >> (16 * c));
    if (chunk == 0) continue;
    const __mmask16 valid = static_cast<__mmask16>((1u << __builtin_popcount(chunk)) - 1);
    const __m512i level = _mm512_maskz_compress_epi32(chunk, _mm512_maskz_cvtepi16_epi32(kAll, scanned[c]));
    const __m512i position =
        _mm512_maskz_compress_epi32(chunk, _mm512_add_epi32(lanes, _mm512_set1_epi32(16 * c)));
    const __m512i before = _mm512_maskz_alignr_epi32(kAll, position, _mm512_set1_epi32(previous), 15);
    const __m512i run = _mm512_sub_epi32(_mm512_sub_epi32(position, before), one);
    const __m512i magnitude = _mm512_maskz_abs_epi32(kAll, level);
    const __m512i packed = lookUpCodes(table, run, magnitude, valid);
    __m512i bits = _mm512_or_si512(_mm512_maskz_srli_epi32(kAll, packed, 6), _mm512_maskz_srli_epi32(kAll, level, 31));
    __m512i lengths = _mm512_and_si512(packed, _mm512_set1_epi32(63));
    const __mmask16 escaped = valid & _mm512_cmpeq_epi32_mask(packed, _mm512_setzero_si512());
    __m512i escapeBits, escapeLengths;
    escapeCodes(run, level, magnitude, mpeg2Syntax, escapeBits, escapeLengths);
    bits = _mm512_mask_mov_epi32(bits, escaped, escapeBits);
    lengths = _mm512_mask_mov_epi32(lengths, escaped, escapeLengths);
    _mm512_mask_storeu_epi32(codes.bits.data() + count, valid, bits);
    _mm512_mask_storeu_epi32(codes.lengths.data() + count, valid, lengths);
    const __mmask16 beyond = valid & _mm512_cmpgt_epi32_mask(magnitude, limit);
    if (beyond != 0) return -1 - (count + __builtin_ctz(beyond));
    count += __builtin_popcount(chunk);
    previous = 16 * c + 31 - __builtin_clz(chunk);
  }
  return count;
}

// ---------------------------------------------------------------- quantisation

// floor(n / d) for 0 <= n < 2^24 and 1 <= d < 2^24 through single precision: n and d are exact,
// and the rounded quotient cannot reach the next integer, since a quotient k + f with f >= 1/d
// would need a rounding error of at least 1/d while it is at most (n / d) 2^-24 < 1/d. The
// dividends stay below 2^24: 32 |c| + W / 2 <= 32 x 32768 + 127 whatever the 16-bit coefficient.
//
// The quantisers are written once over the lane count of the instruction set (Lanes: four 32-bit
// lanes for SSE2, eight for AVX2, sixteen for AVX-512).
struct Sse2Lanes {
  using Int = __m128i;
  static constexpr int kCount = 4;
  QUORLANE_TARGET_SSE2 static Int splat(int32_t v) { return _mm_set1_epi32(v); }
  QUORLANE_TARGET_SSE2 static Int coefficients(const int16_t* c) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
  }
  QUORLANE_TARGET_SSE2 static Int weights(const uint8_t* w) {
    int32_t bytes;
    __builtin_memcpy(&bytes, w, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
  }
  QUORLANE_TARGET_SSE2 static Int magnitude(Int v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
  }
  QUORLANE_TARGET_SSE2 static Int withSignOf(Int v, Int of) {
    const __m128i sign = _mm_srai_epi32(of, 31);
    return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
  }
  QUORLANE_TARGET_SSE2 static Int add(Int a, Int b) { return _mm_add_epi32(a, b); }
  QUORLANE_TARGET_SSE2 static Int times32(Int v) { return _mm_slli_epi32(v, 5); }
  QUORLANE_TARGET_SSE2 static Int half(Int v) { return _mm_srli_epi32(v, 1); }
  QUORLANE_TARGET_SSE2 static Int multiply(Int a, Int b) {  // small values: the low halves suffice
    return _mm_madd_epi16(a, b);
  }
  QUORLANE_TARGET_SSE2 static Int divideExactly(Int n, Int d) {
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n), _mm_cvtepi32_ps(d)));
  }
  QUORLANE_TARGET_SSE2 static Int min(Int a, Int b) {
    const __m128i aSmaller = _mm_cmplt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(aSmaller, a), _mm_andnot_si128(aSmaller, b));
  }
  QUORLANE_TARGET_SSE2 static Int greater(Int a, Int b) { return _mm_cmpgt_epi32(a, b); }
  QUORLANE_TARGET_SSE2 static Int orBits(Int a, Int b) { return _mm_or_si128(a, b); }
  QUORLANE_TARGET_SSE2 static bool any(Int mask) { return _mm_movemask_epi8(mask) != 0; }
  QUORLANE_TARGET_SSE2 static void store(int16_t* out, Int v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(v, v));
  }
};

// Its vectors travel wrapped in a struct: a bare 256-bit vector returned by a function that is
// not compiled for AVX would change the calling convention (only flattened code calls these).
struct Avx2Lanes {
  struct Int {
    __m256i v;
  };
  static constexpr int kCount = 8;
  QUORLANE_TARGET_AVX2 static Int splat(int32_t v) { return {_mm256_set1_epi32(v)}; }
  QUORLANE_TARGET_AVX2 static Int coefficients(const int16_t* c) {
    return {_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)))};
  }
  QUORLANE_TARGET_AVX2 static Int weights(const uint8_t* w) {
    return {_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)))};
  }
  QUORLANE_TARGET_AVX2 static Int magnitude(Int v) { return {_mm256_abs_epi32(v.v)}; }
  QUORLANE_TARGET_AVX2 static Int withSignOf(Int v, Int of) { return {_mm256_sign_epi32(v.v, of.v)}; }
  QUORLANE_TARGET_AVX2 static Int add(Int a, Int b) { return {_mm256_add_epi32(a.v, b.v)}; }
  QUORLANE_TARGET_AVX2 static Int times32(Int v) { return {_mm256_slli_epi32(v.v, 5)}; }
  QUORLANE_TARGET_AVX2 static Int half(Int v) { return {_mm256_srli_epi32(v.v, 1)}; }
  QUORLANE_TARGET_AVX2 static Int multiply(Int a, Int b) { return {_mm256_mullo_epi32(a.v, b.v)}; }
  QUORLANE_TARGET_AVX2 static Int divideExactly(Int n, Int d) {
    return {_mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n.v), _mm256_cvtepi32_ps(d.v)))};
  }
  QUORLANE_TARGET_AVX2 static Int min(Int a, Int b) { return {_mm256_min_epi32(a.v, b.v)}; }
  QUORLANE_TARGET_AVX2 static Int greater(Int a, Int b) { return {_mm256_cmpgt_epi32(a.v, b.v)}; }
  QUORLANE_TARGET_AVX2 static Int orBits(Int a, Int b) { return {_mm256_or_si256(a.v, b.v)}; }
  QUORLANE_TARGET_AVX2 static bool any(Int mask) { return _mm256_movemask_epi8(mask.v) != 0; }
  QUORLANE_TARGET_AVX2 static void store(int16_t* out, Int v) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(v.v, v.v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(words));
  }
};

// Comparisons give all-ones lanes, as with the narrower sets. The operations are the masked forms
// with every lane selected: the unmasked ones of GCC 12's headers warn of an undefined operand.
struct Avx512Lanes {
  struct Int {
    __m512i v;
  };
  static constexpr int kCount = 16;
  static constexpr __mmask16 kAll = 0xFFFF;
  QUORLANE_TARGET_AVX512 static Int splat(int32_t v) { return {_mm512_set1_epi32(v)}; }
  QUORLANE_TARGET_AVX512 static Int coefficients(const int16_t* c) {
    return {_mm512_maskz_cvtepi16_epi32(kAll, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c)))};
  }
  QUORLANE_TARGET_AVX512 static Int weights(const uint8_t* w) {
    return {_mm512_maskz_cvtepu8_epi32(kAll, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)))};
  }
  QUORLANE_TARGET_AVX512 static Int magnitude(Int v) { return {_mm512_maskz_abs_epi32(kAll, v.v)}; }
  QUORLANE_TARGET_AVX512 static Int withSignOf(Int v, Int of) {  // of is never 0 where v is not
    return {_mm512_mask_sub_epi32(v.v, _mm512_cmplt_epi32_mask(of.v, _mm512_setzero_si512()), _mm512_setzero_si512(),
                                  v.v)};
  }
  QUORLANE_TARGET_AVX512 static Int add(Int a, Int b) { return {_mm512_add_epi32(a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static Int times32(Int v) { return {_mm512_maskz_slli_epi32(kAll, v.v, 5)}; }
  QUORLANE_TARGET_AVX512 static Int half(Int v) { return {_mm512_maskz_srli_epi32(kAll, v.v, 1)}; }
  QUORLANE_TARGET_AVX512 static Int multiply(Int a, Int b) { return {_mm512_mullo_epi32(a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static Int divideExactly(Int n, Int d) {
    const __m512 quotient = _mm512_div_ps(_mm512_maskz_cvtepi32_ps(kAll, n.v), _mm512_maskz_cvtepi32_ps(kAll, d.v));
    return {_mm512_maskz_cvttps_epi32(kAll, quotient)};
  }
  QUORLANE_TARGET_AVX512 static Int min(Int a, Int b) { return {_mm512_maskz_min_epi32(kAll, a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static Int greater(Int a, Int b) {
    return {_mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(a.v, b.v), _mm512_set1_epi32(-1))};
  }
  QUORLANE_TARGET_AVX512 static Int orBits(Int a, Int b) { return {_mm512_or_si512(a.v, b.v)}; }
  QUORLANE_TARGET_AVX512 static bool any(Int mask) { return _mm512_test_epi32_mask(mask.v, mask.v) != 0; }
  QUORLANE_TARGET_AVX512 static void store(int16_t* out, Int v) {  // the levels fit 16 bits
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_maskz_cvtsepi32_epi16(kAll, v.v));
  }
};

// level = (((3q + 2) >> 2) + (32 |c| + W / 2) / W) / (2q) for the AC coefficients; a signed 16-bit
// coefficient 0 quantises to 0, which stands in for the DC term until the loop is done.
template <class L>
inline bool quantiseIntraLanes(int16_t* block, const QuantiserParams& p) {
  const int16_t dc = intraDcLevel(block[0], p.intraDcPrecision);
  block[0] = 0;
  const typename L::Int rounding = L::splat((3 * p.mquant + 2) >> 2), twiceQ = L::splat(2 * p.mquant);
  const typename L::Int limit = L::splat(p.levelLimit), largest = L::splat(255);
  typename L::Int large = L::splat(0);
  for (int i = 0; i < 64; i += L::kCount) {
    const typename L::Int c = L::coefficients(block + i), w = L::weights(p.matrix + i);
    const typename L::Int scaled = L::divideExactly(L::add(L::times32(L::magnitude(c)), L::half(w)), w);
    const typename L::Int level = L::divideExactly(L::add(rounding, scaled), twiceQ);
    large = L::orBits(large, L::greater(level, largest));
    L::store(block + i, L::withSignOf(L::min(level, limit), c));
  }
  block[0] = dc;
  return L::any(large);
}

// level = (32 |c| + W / 2) / (2q W); the divisor is at most 2 x 112 x 255.
template <class L>
inline bool quantiseNonIntraLanes(int16_t* block, const QuantiserParams& p) {
  const typename L::Int twiceQ = L::splat(2 * p.mquant), limit = L::splat(p.levelLimit), zero = L::splat(0);
  typename L::Int nonZero = zero;
  for (int i = 0; i < 64; i += L::kCount) {
    const typename L::Int c = L::coefficients(block + i), w = L::weights(p.matrix + i);
    const typename L::Int level =
        L::min(L::divideExactly(L::add(L::times32(L::magnitude(c)), L::half(w)), L::multiply(w, twiceQ)), limit);
    nonZero = L::orBits(nonZero, L::greater(level, zero));
    L::store(block + i, L::withSignOf(level, c));
  }
  return L::any(nonZero);
}

// The entry points: flatten inlines the lane operations, so each is compiled for its own target.
QUORLANE_TARGET_SSE2 __attribute__((flatten)) bool quantiseIntraSse2(int16_t* block, const QuantiserParams& p) {
  return quantiseIntraLanes<Sse2Lanes>(block, p);
}
QUORLANE_TARGET_SSE2 __attribute__((flatten)) bool quantiseNonIntraSse2(int16_t* block, const QuantiserParams& p) {
  return quantiseNonIntraLanes<Sse2Lanes>(block, p);
}
QUORLANE_TARGET_AVX2 __attribute__((flatten)) bool quantiseIntraAvx2(int16_t* block, const QuantiserParams& p) {
  return quantiseIntraLanes<Avx2Lanes>(block, p);
}
QUORLANE_TARGET_AVX2 __attribute__((flatten)) bool quantiseNonIntraAvx2(int16_t* block, const QuantiserParams& p) {
  return quantiseNonIntraLanes<Avx2Lanes>(block, p);
}

QUORLANE_TARGET_AVX512 __attribute__((flatten)) bool quantiseIntraAvx512(int16_t* block, const QuantiserParams& p) {
  return quantiseIntraLanes<Avx512Lanes>(block, p);
}
QUORLANE_TARGET_AVX512 __attribute__((flatten)) bool quantiseNonIntraAvx512(int16_t* block, const QuantiserParams& p) {
  return quantiseNonIntraLanes<Avx512Lanes>(block, p);
}

QUORLANE_TARGET_SSE2 int32_t runLevelCodesSse2(const int16_t* block, const ScanOrder& order, int32_t first,
                                               const CoefficientTable& table, bool mpeg2Syntax, RunLevelCodes& codes) {
  const uint64_t positions = nonZeroInScanOrderSse2(block, order) & ~uint64_t{0} << first;
  return runLevelCodesAt(block, order, positions, first - 1, table, mpeg2Syntax, codes);
}

QUORLANE_TARGET_SSE2 void inverseDctPairSse2(int16_t* blocks) {
  inverseDctSse2(blocks);
  inverseDctSse2(blocks + 64);
}

QUORLANE_TARGET_SSE2 void differenceDctPairSse2(const uint8_t* const sources[2], int32_t sourcePitch,
                                                const uint8_t* const predictions[2], int32_t predictionPitch,
                                                int16_t* blocks) {
  for (int b = 0; b < 2; ++b) {
    blockDifferenceSse2(sources[b], sourcePitch, predictions[b], predictionPitch, blocks + 64 * b);
    forwardDctSse2(blocks + 64 * b);
  }
}

template <void (*kPair)(int16_t*)>
void inverseDctQuadOfPairs(int16_t* blocks) {
  kPair(blocks);
  kPair(blocks + 128);
}

// Four blocks as two pairs.
template <void (*kPair)(const uint8_t* const[2], int32_t, const uint8_t* const[2], int32_t, int16_t*)>
void differenceDctQuadOfPairs(const uint8_t* const sources[4], int32_t sourcePitch, const uint8_t* const predictions[4],
                              int32_t predictionPitch, int16_t* blocks) {
  kPair(sources, sourcePitch, predictions, predictionPitch, blocks);
  kPair(sources + 2, sourcePitch, predictions + 2, predictionPitch, blocks + 128);
}

}  // namespace

void useSse2TransformKernels(TransformKernels& k, bool mpeg2Syntax) {
  k.forwardDct = forwardDctSse2;
  k.differenceDctPair = differenceDctPairSse2;
  k.differenceDctQuad = differenceDctQuadOfPairs<differenceDctPairSse2>;
  k.inverseDct = inverseDctSse2;
  k.inverseDctPair = inverseDctPairSse2;
  k.inverseDctQuad = inverseDctQuadOfPairs<inverseDctPairSse2>;
  k.quantiseIntra = quantiseIntraSse2;
  k.quantiseNonIntra = quantiseNonIntraSse2;
  k.inverseQuantiseIntra = mpeg2Syntax ? inverseQuantiseSse2<true, true> : inverseQuantiseSse2<true, false>;
  k.inverseQuantiseNonIntra = mpeg2Syntax ? inverseQuantiseSse2<false, true> : inverseQuantiseSse2<false, false>;
  k.blockDifference = blockDifferenceSse2;
  k.reconstructBlock = reconstructBlockSse2;
  k.nonZeroInScanOrder = nonZeroInScanOrderSse2;
  k.runLevelCodes = runLevelCodesSse2;
  k.predictBlock = predictBlockSse2;
}

void useAvx2TransformKernels(TransformKernels& k) {
  k.forwardDct = forwardDctAvx2;
  k.differenceDctPair = differenceDctPairAvx2;
  k.differenceDctQuad = differenceDctQuadOfPairs<differenceDctPairAvx2>;
  k.inverseDct = inverseDctAvx2;
  k.inverseDctPair = inverseDctPairAvx2;
  k.inverseDctQuad = inverseDctQuadOfPairs<inverseDctPairAvx2>;
  k.quantiseIntra = quantiseIntraAvx2;
  k.quantiseNonIntra = quantiseNonIntraAvx2;
}

void useAvx512TransformKernels(TransformKernels& k, bool mpeg2Syntax) {
  k.differenceDctQuad = differenceDctQuadAvx512;
  k.inverseDctQuad = inverseDctQuadAvx512;
  k.inverseQuantiseIntra = mpeg2Syntax ? inverseQuantiseAvx512<true, true> : inverseQuantiseAvx512<true, false>;
  k.inverseQuantiseNonIntra = mpeg2Syntax ? inverseQuantiseAvx512<false, true> : inverseQuantiseAvx512<false, false>;
  k.quantiseIntra = quantiseIntraAvx512;
  k.quantiseNonIntra = quantiseNonIntraAvx512;
  k.nonZeroInScanOrder = nonZeroInScanOrderAvx512;
  k.runLevelCodes = runLevelCodesAvx512;
}

}  // namespace quorlane::dsp::detail

#endif
