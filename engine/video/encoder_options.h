#pragma once
// How the video encoder runs a job. None of it changes a byte of the stream.
#include <cstdint>
#include <optional>

#include "engine/video/dsp/kernel_level.h"

namespace quorlane {

struct VideoEncoderOptions {
  // Threads sharing the parallel steps, the job's own thread included; 0: one per processor core.
  int32_t threads = 0;
  // The kernels' instruction-set level in place of the best one the processor offers (for tests
  // and benchmarks; a level beyond the processor's gives its best). referenceKernels still selects
  // the floating-point forward DCT and colour conversion.
  std::optional<dsp::KernelLevel> kernelLevel;
  // A group of pictures encoded again (group redo) reuses the motion search results of its first
  // encoding that depend on source pictures only (coarse and whole-sample positions).
  bool reuseSearchResults = true;
};

}  // namespace quorlane
