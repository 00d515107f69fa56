#include "platform/cpu_features.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace quorlane::platform {

CpuFeatures detectCpuFeatures() {
  CpuFeatures features;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return features;
  const unsigned maxLeaf = eax;
  char vendor[13] = {};
  std::memcpy(vendor + 0, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  const bool amd = std::strcmp(vendor, "AuthenticAMD") == 0;

  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    features.mmx = (edx >> 23) & 1;
    features.sse = (edx >> 25) & 1;
    features.sse2 = (edx >> 26) & 1;
    features.ssse3 = (ecx >> 9) & 1;
    features.sse41 = (ecx >> 19) & 1;
    const bool osxsave = (ecx >> 27) & 1;
    const bool avx = (ecx >> 28) & 1;
    if (maxLeaf >= 7 && osxsave && avx) {
      unsigned xcr0Low = 0, xcr0High = 0;
      __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
      const bool osSavesYmm = (xcr0Low & 0x6) == 0x6;
      __cpuid_count(7, 0, eax, ebx, ecx, edx);
      features.avx2 = osSavesYmm && ((ebx >> 5) & 1);
      // Opmask and both halves of the wider registers too: XCR0 bits 5 to 7.
      const bool osSavesZmm = (xcr0Low & 0xE6) == 0xE6;
      const bool f = (ebx >> 16) & 1, bw = (ebx >> 30) & 1, vl = (ebx >> 31) & 1;
      features.avx512 = osSavesZmm && features.avx2 && f && bw && vl;
    }
  }
  if (__get_cpuid(0x80000000, &eax, &ebx, &ecx, &edx) && eax >= 0x80000001 &&
      __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx)) {
    features.amd3dNow = (edx >> 31) & 1;
    if (amd) {
      features.amd3dNowExtended = (edx >> 30) & 1;
      features.amdMmxExtensions = (edx >> 22) & 1;
    }
  }
#endif
  return features;
}

}  // namespace quorlane::platform
