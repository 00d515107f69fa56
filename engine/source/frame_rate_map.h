#pragma once
#include <cstdint>

namespace quorlane {

// How a source frame rate is coded: the MPEG frame_rate_code of the coded pictures and how many
// coded pictures each source frame becomes (1.0 = one each; 1.5 = every other frame twice).
struct FrameRateMapping {
  int32_t frameRateCode = 0;
  double repeatFactor = 1.0;
};

// Maps a source rate in frames per second through the frame-rate table. Rates of 30.5 fps and
// above keep presetCode with factor 1.0. fps must be positive and finite.
FrameRateMapping mapFrameRate(double fps, int32_t presetCode);

// Source frame of output frame n under a repeat factor: trunc(n / repeatFactor + first), after n is
// clamped to 0 .. outputFrameCount - 1.
int32_t sourceFrameOf(int32_t outputFrame, int32_t outputFrameCount, double repeatFactor, int32_t firstSourceFrame);

}  // namespace quorlane
