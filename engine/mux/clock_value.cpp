#include "engine/mux/clock_value.h"

#include <cmath>

namespace quorlane {

ClockValue clockFromTicks(double ticks, bool withExtension) {
  ClockValue clock;
  clock.negative = ticks < 0 ? 1u : 0u;
  const double magnitude = std::fabs(ticks);
  const uint64_t base = static_cast<uint64_t>(std::floor(magnitude / 300.0));
  clock.baseTopBit = static_cast<uint32_t>((base >> 32) & 1u);
  clock.baseLow = static_cast<uint32_t>(base & 0xFFFFFFFFu);
  if (withExtension) {
    const double rest = magnitude - static_cast<double>(base) * 300.0;
    clock.extension = static_cast<uint32_t>(rest < 0 ? 0 : (rest >= 300 ? 299 : rest));
  }
  return clock;
}

double ticksOf(const ClockValue& clock) {
  const double ticks = static_cast<double>(clock.base()) * 300.0 + clock.extension;
  return clock.negative ? -ticks : ticks;
}

}  // namespace quorlane
