#include "engine/source/audio_rate_multiplier.h"

#include <cmath>

namespace quorlane {

std::optional<AudioRateMultiplier> findAudioRateMultiplier(uint32_t samplesPerSecond) {
  if (samplesPerSecond == 0) return std::nullopt;
  for (const int32_t target : {32000, 44100, 48000}) {
    const double ratio = static_cast<double>(target) / samplesPerSecond;
    double nearest = std::ceil(ratio);
    double distance = nearest - ratio;
    if (distance > 0.5) {
      nearest = std::floor(ratio);
      distance = ratio - nearest;
    }
    if (distance < 0.001 && nearest >= 1.0) {
      const auto multiplier = static_cast<int32_t>(nearest);
      return AudioRateMultiplier{multiplier, target / multiplier};
    }
  }
  return std::nullopt;
}

}  // namespace quorlane
