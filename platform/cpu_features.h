#pragma once
#include <cstdint>

namespace quorlane::platform {

// Instruction-set features read once from the processor identification.
struct CpuFeatures {
  bool mmx = false;
  bool sse = false;
  bool sse2 = false;
  bool ssse3 = false;
  bool sse41 = false;
  bool avx2 = false;
  bool avx512 = false;  // AVX-512 F, BW and VL, with the registers saved by the system
  bool amd3dNow = false;
  bool amd3dNowExtended = false;  // only reported for "AuthenticAMD"
  bool amdMmxExtensions = false;  // only reported for "AuthenticAMD"
};

CpuFeatures detectCpuFeatures();

}  // namespace quorlane::platform
