#pragma once
// Shared body of the SIMD kernel variants. Included by one source file per instruction set with
// a `Lane` type of W doubles: Lane::load/store/broadcast and operators + - *.
// Each lane performs exactly the operations of the plain kernel, in the same order.
#include "engine/audio/audio_kernels.h"

namespace quorlane::audio::simd {

template <typename Lane>
void analyzeSubbands(const double* history, int offset, const KernelConstants& constants, double* subbands) {
  constexpr int W = Lane::width;
  const double* h = history + offset;
  const double* c = constants.window.data();
  alignas(32) double folded[64];
  for (int i = 0; i < 64; i += W) {
    Lane sum = Lane::load(h + i) * Lane::load(c + i);
    for (int j = 1; j < 8; ++j) sum = sum + Lane::load(h + i + 64 * j) * Lane::load(c + i + 64 * j);
    sum.store(folded + i);
  }
  for (int k = 0; k < 32; k += W) {
    Lane acc = Lane::zero();
    for (int i = 0; i < 64; ++i) acc = acc + Lane::load(&constants.matrixByInput[i * 32 + k]) * Lane::broadcast(folded[i]);
    acc.store(subbands + k);
  }
}

template <typename Lane>
void complexTransform512(TransformScratch& s, const KernelConstants& constants) {
  constexpr int W = Lane::width;
  double* re = s.re.data();
  double* im = s.im.data();
  for (int half = 1; half < 512; half *= 2) {
    const int stride = 256 / half;
    for (int block = 0; block < 512; block += 2 * half) {
      int j = 0;
      if (half >= W) {
        for (; j < half; j += W) {
          alignas(32) double wrs[W];
          alignas(32) double wis[W];
          for (int l = 0; l < W; ++l) {
            wrs[l] = constants.twiddleRe[(j + l) * stride];
            wis[l] = constants.twiddleIm[(j + l) * stride];
          }
          const Lane wr = Lane::load(wrs);
          const Lane wi = Lane::load(wis);
          const int a = block + j;
          const int b = a + half;
          const Lane br = Lane::load(re + b);
          const Lane bi = Lane::load(im + b);
          const Lane ar = Lane::load(re + a);
          const Lane ai = Lane::load(im + a);
          const Lane tr = wr * br - wi * bi;
          const Lane ti = wr * bi + wi * br;
          (ar - tr).store(re + b);
          (ai - ti).store(im + b);
          (ar + tr).store(re + a);
          (ai + ti).store(im + a);
        }
      }
      for (; j < half; ++j) {
        const double wr = constants.twiddleRe[j * stride];
        const double wi = constants.twiddleIm[j * stride];
        const int a = block + j;
        const int b = a + half;
        const double tr = wr * re[b] - wi * im[b];
        const double ti = wr * im[b] + wi * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] = re[a] + tr;
        im[a] = im[a] + ti;
      }
    }
  }
}

}  // namespace quorlane::audio::simd
