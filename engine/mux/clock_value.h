#pragma once
#include <cstdint>

namespace quorlane {

inline constexpr double kTicksPerSecond = 27'000'000.0;
inline constexpr double kTicksPerMillisecond = 27'000.0;

// A 33-bit 90 kHz system-clock value with its 27 MHz extension, as stored in the units files.
struct ClockValue {
  uint32_t baseTopBit = 0;  // bit 32 of the base
  uint32_t baseLow = 0;     // low 32 bits of the base
  uint32_t extension = 0;   // 0..299; always 0 for the MPEG-1 formats
  uint32_t negative = 0;    // 1 when the value is negative
  bool operator==(const ClockValue&) const = default;

  uint64_t base() const { return (static_cast<uint64_t>(baseTopBit & 1u) << 32) | baseLow; }
};

// Splits a 27 MHz tick count; the extension is kept only when withExtension (MPEG-2 formats).
ClockValue clockFromTicks(double ticks, bool withExtension);
// The value in 27 MHz ticks.
double ticksOf(const ClockValue& clock);

}  // namespace quorlane
