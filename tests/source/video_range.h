#pragma once
// Full-range ("J") samples in the video range (Y 16..235, Cb and Cr 16..240), unrounded; swscale's
// fixed-point conversion lands on one of the two nearest steps.
#include <cmath>

namespace quorlane::test {

inline double videoRangeLuma(int full) { return 16 + 219 * full / 255.0; }
inline double videoRangeChroma(int full) { return 128 + (full - 128) * 224 / 255.0; }
inline bool nearestSteps(int served, double exact) { return std::abs(served - exact) < 0.51; }

}  // namespace quorlane::test
