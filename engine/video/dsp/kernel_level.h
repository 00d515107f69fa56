#pragma once
// Instruction-set level of the video encoder's kernel tables, chosen once per job.
#include <cstdint>
#include <vector>

#include "platform/cpu_features.h"

namespace quorlane::dsp {

enum class KernelLevel : int32_t {
  Plain = 0,  // portable reference code
  Sse2 = 1,
  Ssse3 = 2,
  Avx2 = 3,
  Avx512 = 4,  // AVX-512 F, BW and VL
};

// The best level the processor offers; Plain when the job asks for the reference kernels.
KernelLevel selectKernelLevel(const platform::CpuFeatures& cpu, bool referenceKernels);

// Every level this processor can run, Plain first (for tests and benchmarks).
std::vector<KernelLevel> supportedKernelLevels(const platform::CpuFeatures& cpu);

const char* kernelLevelName(KernelLevel level);

}  // namespace quorlane::dsp
