/*
 * Decides which instruction-set levels of kernels a processor can run, and names each level.
 * canRun requires every feature of the lower levels as well as the level's own, so a level never
 * passes while one below it fails. supportedKernelLevels tests the levels in ascending order, and
 * selectKernelLevel takes the last one that passes. Off x86-64 only Plain passes.
 */
#include "engine/video/dsp/kernel_level.h"

namespace quorlane::dsp {

namespace {
bool canRun(const platform::CpuFeatures& cpu, KernelLevel level) {
#if defined(__x86_64__)
  switch (level) {
    case KernelLevel::Plain: return true;
    case KernelLevel::Sse2: return cpu.sse2;
    case KernelLevel::Ssse3: return cpu.sse2 && cpu.ssse3;
    case KernelLevel::Avx2: return cpu.sse2 && cpu.ssse3 && cpu.avx2;
    case KernelLevel::Avx512: return cpu.sse2 && cpu.ssse3 && cpu.avx2 && cpu.avx512;
  }
  return false;
#else
  (void)cpu;
  return level == KernelLevel::Plain;
#endif
}
}  // namespace

KernelLevel selectKernelLevel(const platform::CpuFeatures& cpu, bool referenceKernels) {
  if (referenceKernels) return KernelLevel::Plain;
  const std::vector<KernelLevel> levels = supportedKernelLevels(cpu);
  // Plain passes canRun on every build, so the vector is never empty and back() is valid.
  return levels.back();
}

std::vector<KernelLevel> supportedKernelLevels(const platform::CpuFeatures& cpu) {
  std::vector<KernelLevel> levels;
  for (KernelLevel level : {KernelLevel::Plain, KernelLevel::Sse2, KernelLevel::Ssse3, KernelLevel::Avx2,
                             KernelLevel::Avx512}) {
    if (canRun(cpu, level)) levels.push_back(level);
  }
  return levels;
}

const char* kernelLevelName(KernelLevel level) {
  switch (level) {
    case KernelLevel::Plain: return "plain";
    case KernelLevel::Sse2: return "sse2";
    case KernelLevel::Ssse3: return "ssse3";
    case KernelLevel::Avx2: return "avx2";
    case KernelLevel::Avx512: return "avx512";
  }
  return "unknown";
}

}  // namespace quorlane::dsp
