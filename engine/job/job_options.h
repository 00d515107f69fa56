#pragma once
#include <cstdint>

namespace quorlane {

// What a host added to its conversions beyond the presets; all off by default.
struct JobOptions {
  bool fitToTarget = false;  // disc targets get the standard picture size, rate and sound from any input
  int32_t qualityMode = 0;   // 0 standard encoder, 1 high quality
};

}  // namespace quorlane
