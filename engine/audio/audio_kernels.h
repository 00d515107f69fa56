#pragma once
#include <array>

namespace quorlane::audio {

inline constexpr int kTransformLength = 1024;
inline constexpr int kHalfTransform = kTransformLength / 2;

// Constants of the analysis filter bank and the transform, computed once per job.
struct KernelConstants {
  // Cosine matrix M(k, i) = cos((2k+1)(16-i)pi/64) rounded to 9 decimals, stored i-major:
  // matrixByInput[i * 32 + k].
  std::array<double, 64 * 32> matrixByInput{};
  std::array<double, 512> window{};  // C(i)
  // Twiddles of the 512-point complex transform, e^(-2 pi i j / 512), j = 0..255.
  std::array<double, 256> twiddleRe{};
  std::array<double, 256> twiddleIm{};
  std::array<int, 512> bitReverse{};
  // e^(-2 pi i k / 1024), k = 0..512, for splitting the packed real transform.
  std::array<double, 513> splitRe{};
  std::array<double, 513> splitIm{};

  KernelConstants();
};

// Work area of the transform: the packed 512-point complex sequence, split into parts.
struct TransformScratch {
  alignas(32) std::array<double, 512> re{};
  alignas(32) std::array<double, 512> im{};
};

// The heavy inner loops of the audio coder. Every variant gives bit-identical results to the
// plain one: the SIMD variants run the same operations in the same order, lane by lane.
struct AudioKernels {
  const char* name;
  // history holds 1024 values: the 512-sample window history written twice, so that the 512
  // values from `offset` on are contiguous. Writes the 32 subband samples.
  void (*analyzeSubbands)(const double* history, int offset, const KernelConstants& constants, double* subbands);
  // Radix-2 transform of the packed sequence in scratch (already in bit-reversed order).
  void (*complexTransform512)(TransformScratch& scratch, const KernelConstants& constants);
};

const AudioKernels& referenceAudioKernels();
const AudioKernels* sse2AudioKernels();  // null when not built for this processor family
const AudioKernels* avx2AudioKernels();

// The variant for this job: the plain one when asked for, else the best the processor runs.
const AudioKernels& selectAudioKernels(bool referenceOnly);
// Every variant the processor runs, the plain one first (for tests and benchmarks).
std::array<const AudioKernels*, 3> availableAudioKernels();

// The 1024-point discrete Hartley transform of x, H(k) = sum x(n)(cos + sin)(2 pi n k / 1024),
// computed through a packed 512-point complex transform.
void hartleyTransform1024(const double* x, double* hartley, TransformScratch& scratch, const AudioKernels& kernels,
                          const KernelConstants& constants);

}  // namespace quorlane::audio
