#pragma once
// The SIMD variants behind selectTransformKernels(); only the table selection uses them.
#include "engine/video/dsp/transform_kernels.h"

namespace quorlane::dsp::detail {
#if defined(__x86_64__)
// Replace the entries of k that have an SSE2 (an AVX2, an AVX-512) variant.
void useSse2TransformKernels(TransformKernels& k, bool mpeg2Syntax);
void useAvx2TransformKernels(TransformKernels& k);
void useAvx512TransformKernels(TransformKernels& k, bool mpeg2Syntax);
#endif
}  // namespace quorlane::dsp::detail
