#pragma once
#include <cstdint>

namespace quorlane {

// The preset selector; also stored as the video target and the multiplex format.
// Kept as a plain 32-bit value: callers may store values outside the five known ones.
using TargetFormat = int32_t;

inline constexpr TargetFormat kTargetMpeg1 = 0;
inline constexpr TargetFormat kTargetVideoCd = 1;
inline constexpr TargetFormat kTargetMpeg2 = 2;
inline constexpr TargetFormat kTargetSuperVcd = 3;
inline constexpr TargetFormat kTargetDvd = 4;

// Every target above 1 is coded with MPEG-2 syntax throughout the engine.
constexpr bool usesMpeg2Syntax(TargetFormat target) { return target > 1; }

// Exact picture rate of an MPEG frame_rate_code (1..8); 0 for codes outside the table.
constexpr double frameRateOfCode(int32_t code) {
  switch (code) {
    case 1: return 24000.0 / 1001.0;
    case 2: return 24.0;
    case 3: return 25.0;
    case 4: return 30000.0 / 1001.0;
    case 5: return 30.0;
    case 6: return 50.0;
    case 7: return 60000.0 / 1001.0;
    case 8: return 60.0;
    default: return 0.0;
  }
}

}  // namespace quorlane
