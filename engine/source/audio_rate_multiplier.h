#pragma once
#include <cstdint>
#include <optional>

namespace quorlane {

// An integer up-sampling that brings a source rate to 32, 44.1 or 48 kHz: every sample frame is
// written multiplier times, and the encoder runs at multiplier x sourceRate.
struct AudioRateMultiplier {
  int32_t multiplier = 1;
  int32_t sourceRate = 0;  // target / multiplier (integer division): the rate the source counts as
  int32_t deliveredRate() const { return multiplier * sourceRate; }
};

// Tries 32000, 44100 and 48000 Hz in that order; a target matches when target / rate lies within
// 0.001 of an integer (the ceiling first, the floor when the ceiling is more than 0.5 away).
// Nothing when no target matches.
std::optional<AudioRateMultiplier> findAudioRateMultiplier(uint32_t samplesPerSecond);

}  // namespace quorlane
