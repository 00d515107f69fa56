#include <emmintrin.h>

#include "engine/audio/audio_kernels_simd.h"
#include "platform/cpu_features.h"

namespace quorlane::audio {
namespace {

struct Sse2Lane {
  static constexpr int width = 2;
  __m128d v;
  static Sse2Lane load(const double* p) { return {_mm_loadu_pd(p)}; }
  static Sse2Lane broadcast(double x) { return {_mm_set1_pd(x)}; }
  static Sse2Lane zero() { return {_mm_setzero_pd()}; }
  void store(double* p) const { _mm_storeu_pd(p, v); }
  friend Sse2Lane operator+(Sse2Lane a, Sse2Lane b) { return {_mm_add_pd(a.v, b.v)}; }
  friend Sse2Lane operator-(Sse2Lane a, Sse2Lane b) { return {_mm_sub_pd(a.v, b.v)}; }
  friend Sse2Lane operator*(Sse2Lane a, Sse2Lane b) { return {_mm_mul_pd(a.v, b.v)}; }
};

const AudioKernels kSse2{"sse2", simd::analyzeSubbands<Sse2Lane>, simd::complexTransform512<Sse2Lane>};

}  // namespace

const AudioKernels* sse2AudioKernels() { return platform::detectCpuFeatures().sse2 ? &kSse2 : nullptr; }

}  // namespace quorlane::audio
