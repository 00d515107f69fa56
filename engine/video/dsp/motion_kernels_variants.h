#pragma once
// The variant tables behind motionKernels(); only the table selection and the tests use them.
#include "engine/video/dsp/motion_kernels.h"

namespace quorlane::dsp::detail {
extern const MotionKernels kMotionKernelsPlain;
// The plain row of reduced distances, which the variants use for rows too short for their vectors.
void sadReducedRowPlain(const uint8_t* ref, const uint8_t* block, int32_t pitch, int32_t count, uint16_t* out);
#if defined(__x86_64__)
extern const MotionKernels kMotionKernelsSse2;
extern const MotionKernels kMotionKernelsAvx2;
#endif
}  // namespace quorlane::dsp::detail
