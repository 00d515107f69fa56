#include "engine/audio/audio_kernels.h"

#include <cmath>
#include <numbers>

#include "engine/audio/audio_tables.h"
#include "platform/cpu_features.h"

namespace quorlane::audio {
namespace {

// round(10^9 x) / 10^9 with halves away from zero.
double roundToNineDecimals(double x) { return std::round(x * 1e9) / 1e9; }

void analyzeSubbandsPlain(const double* history, int offset, const KernelConstants& constants, double* subbands) {
  const double* h = history + offset;
  const double* c = constants.window.data();
  double folded[64];
  for (int i = 0; i < 64; ++i) {
    double sum = h[i] * c[i];
    for (int j = 1; j < 8; ++j) sum += h[i + 64 * j] * c[i + 64 * j];
    folded[i] = sum;
  }
  for (int k = 0; k < 32; ++k) {
    double acc = 0.0;
    for (int i = 0; i < 64; ++i) acc += constants.matrixByInput[i * 32 + k] * folded[i];
    subbands[k] = acc;
  }
}

void complexTransformPlain(TransformScratch& s, const KernelConstants& constants) {
  for (int half = 1; half < 512; half *= 2) {
    const int stride = 256 / half;
    for (int block = 0; block < 512; block += 2 * half) {
      for (int j = 0; j < half; ++j) {
        const double wr = constants.twiddleRe[j * stride];
        const double wi = constants.twiddleIm[j * stride];
        const int a = block + j;
        const int b = a + half;
        const double tr = wr * s.re[b] - wi * s.im[b];
        const double ti = wr * s.im[b] + wi * s.re[b];
        s.re[b] = s.re[a] - tr;
        s.im[b] = s.im[a] - ti;
        s.re[a] = s.re[a] + tr;
        s.im[a] = s.im[a] + ti;
      }
    }
  }
}

const AudioKernels kPlain{"plain", analyzeSubbandsPlain, complexTransformPlain};

}  // namespace

KernelConstants::KernelConstants() {
  const double pi = std::numbers::pi;
  for (int k = 0; k < 32; ++k)
    for (int i = 0; i < 64; ++i)
      matrixByInput[i * 32 + k] = roundToNineDecimals(std::cos((2 * k + 1) * (16 - i) * pi / 64.0));
  window = analysisWindow();
  for (int j = 0; j < 256; ++j) {
    twiddleRe[j] = std::cos(2.0 * pi * j / 512.0);
    twiddleIm[j] = -std::sin(2.0 * pi * j / 512.0);
  }
  for (int n = 0; n < 512; ++n) {
    int r = 0;
    for (int bit = 0; bit < 9; ++bit) r |= ((n >> bit) & 1) << (8 - bit);
    bitReverse[n] = r;
  }
  for (int k = 0; k <= 512; ++k) {
    splitRe[k] = std::cos(2.0 * pi * k / 1024.0);
    splitIm[k] = -std::sin(2.0 * pi * k / 1024.0);
  }
}

const AudioKernels& referenceAudioKernels() { return kPlain; }

const AudioKernels& selectAudioKernels(bool referenceOnly) {
  if (!referenceOnly) {
    if (const AudioKernels* k = avx2AudioKernels()) return *k;
    if (const AudioKernels* k = sse2AudioKernels()) return *k;
  }
  return kPlain;
}

std::array<const AudioKernels*, 3> availableAudioKernels() {
  return {&kPlain, sse2AudioKernels(), avx2AudioKernels()};
}

void hartleyTransform1024(const double* x, double* hartley, TransformScratch& s, const AudioKernels& kernels,
                          const KernelConstants& c) {
  // Pack the even samples as real and the odd ones as imaginary parts, in bit-reversed order.
  for (int n = 0; n < 512; ++n) {
    const int r = c.bitReverse[n];
    s.re[r] = x[2 * n];
    s.im[r] = x[2 * n + 1];
  }
  kernels.complexTransform512(s, c);
  // Split: X(k) = E(k) + w^k O(k), E and O the transforms of the even and odd samples;
  // then H(k) = Re X(k) - Im X(k) and H(1024 - k) = Re X(k) + Im X(k).
  for (int k = 0; k <= 512; ++k) {
    const int a = k & 511;
    const int b = (512 - k) & 511;
    const double evenRe = 0.5 * (s.re[a] + s.re[b]);
    const double evenIm = 0.5 * (s.im[a] - s.im[b]);
    const double oddRe = 0.5 * (s.im[a] + s.im[b]);
    const double oddIm = -0.5 * (s.re[a] - s.re[b]);
    const double re = evenRe + c.splitRe[k] * oddRe - c.splitIm[k] * oddIm;
    const double im = evenIm + c.splitRe[k] * oddIm + c.splitIm[k] * oddRe;
    hartley[k] = re - im;
    if (k > 0 && k < 512) hartley[1024 - k] = re + im;
  }
}

}  // namespace quorlane::audio
