#pragma once
#include <cstdint>

#include "platform/cpu_features.h"

namespace quorlane {

// Processor class as the encoder reports it; the kernel tables pick their variants from the
// detected features (see the dsp tables), the class is kept for the job's statistics.
enum class ProcessorClass : int32_t {
  Plain = 0,
  Mmx = 1,
  AmdNow = 2,
  IntegerSse = 3,
  ExtendedAmdNow = 4,
};

constexpr ProcessorClass processorClassOf(const platform::CpuFeatures& cpu) {
  const bool sse = cpu.sse || cpu.amdMmxExtensions;
  ProcessorClass result = ProcessorClass::Plain;
  if (cpu.mmx || sse) result = ProcessorClass::Mmx;
  if (sse) result = ProcessorClass::IntegerSse;
  if (cpu.amd3dNow || cpu.amd3dNowExtended) result = ProcessorClass::AmdNow;
  if (cpu.amd3dNowExtended) result = ProcessorClass::ExtendedAmdNow;
  return result;
}

}  // namespace quorlane
