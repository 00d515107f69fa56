#pragma once
// The variant tables behind motionKernels(); only the table selection and the tests use them.
#include "engine/video/dsp/motion_kernels.h"

namespace quorlane::dsp::detail {
extern const MotionKernels kMotionKernelsPlain;
#if defined(__x86_64__)
extern const MotionKernels kMotionKernelsSse2;
extern const MotionKernels kMotionKernelsAvx2;
#endif
}  // namespace quorlane::dsp::detail
