#include "engine/source/frame_rate_map.h"

#include <algorithm>
#include <array>

namespace quorlane {
namespace {

// Rows of the table by l = fps x 100 truncated; the first matching row wins.
struct FrameRateRow {
  int64_t low;
  int64_t high;
  int32_t code;
  double repeatFactor;
};

constexpr std::array<FrameRateRow, 9> kFrameRateRows{{
    {951, 1009, 5, 3.0},
    {1150, 1224, 2, 2.0},
    {1225, 1274, 3, 2.0},
    {1451, 1549, 5, 2.0},
    {2351, 2399, 1, 1.0},
    {2400, 2449, 2, 1.0},
    {2450, 2549, 3, 1.0},
    {2951, 2999, 4, 1.0},
    {3000, 3049, 5, 1.0},
}};

}  // namespace

FrameRateMapping mapFrameRate(double fps, int32_t presetCode) {
  const auto l = static_cast<int64_t>(fps * 100.0);
  for (const FrameRateRow& row : kFrameRateRows) {
    if (l >= row.low && l <= row.high) return {row.code, row.repeatFactor};
  }
  if (l < 3000 && l > 0) return {5, 3000.0 / static_cast<double>(l)};
  return {presetCode, 1.0};
}

int32_t sourceFrameOf(int32_t outputFrame, int32_t outputFrameCount, double repeatFactor, int32_t firstSourceFrame) {
  const int32_t n = std::clamp(outputFrame, 0, std::max(outputFrameCount - 1, 0));
  return static_cast<int32_t>(n / repeatFactor + firstSourceFrame);
}

}  // namespace quorlane
