#include <immintrin.h>

#include "engine/audio/audio_kernels_simd.h"
#include "platform/cpu_features.h"

namespace quorlane::audio {
namespace {

// Built with -mavx2 but without -mfma, so products and sums stay separately rounded.
struct Avx2Lane {
  static constexpr int width = 4;
  __m256d v;
  static Avx2Lane load(const double* p) { return {_mm256_loadu_pd(p)}; }
  static Avx2Lane broadcast(double x) { return {_mm256_set1_pd(x)}; }
  static Avx2Lane zero() { return {_mm256_setzero_pd()}; }
  void store(double* p) const { _mm256_storeu_pd(p, v); }
  friend Avx2Lane operator+(Avx2Lane a, Avx2Lane b) { return {_mm256_add_pd(a.v, b.v)}; }
  friend Avx2Lane operator-(Avx2Lane a, Avx2Lane b) { return {_mm256_sub_pd(a.v, b.v)}; }
  friend Avx2Lane operator*(Avx2Lane a, Avx2Lane b) { return {_mm256_mul_pd(a.v, b.v)}; }
};

const AudioKernels kAvx2{"avx2", simd::analyzeSubbands<Avx2Lane>, simd::complexTransform512<Avx2Lane>};

}  // namespace

const AudioKernels* avx2AudioKernels() { return platform::detectCpuFeatures().avx2 ? &kAvx2 : nullptr; }

}  // namespace quorlane::audio
