#pragma once
// Function attributes that let one translation unit hold code for several instruction sets.
// Only functions that carry the attribute use the wider instructions, so inline code shared with
// plain translation units is never compiled for a processor the job may not have.
#if defined(__x86_64__)
#define QUORLANE_TARGET_SSE2 __attribute__((target("sse2")))
#define QUORLANE_TARGET_SSSE3 __attribute__((target("ssse3")))
#define QUORLANE_TARGET_AVX2 __attribute__((target("avx2")))
#define QUORLANE_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
#endif
