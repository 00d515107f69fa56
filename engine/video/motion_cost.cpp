/*
 * Gives the bit costs used in rate-aware vector choices: the coded length of one component
 * difference after wrapping into its f_code's range, the vector a macroblock is differenced
 * against, and the lambda that weighs those bits.
 */
#include "engine/video/motion_cost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/video/rd_quantiser.h"
#include "engine/video/vlc_tables.h"

namespace quorlane {

int32_t motionComponentBits(int32_t delta, int32_t fCode) {
  const int32_t rSize = fCode - 1;
  const int32_t f = 1 << rSize;
  if (delta > 16 * f - 1) delta -= 32 * f;
  if (delta < -16 * f) delta += 32 * f;
  if (delta == 0) return kMotionCode[0].length;
  // Example: f_code 2 (f 2) and delta 5 give motion_code (5 + 1) >> 1 = 3, costing its code, a
  // sign bit and one residual bit.
  const int32_t code = std::min((std::abs(delta) + f - 1) >> rSize, 16);
  return kMotionCode[static_cast<size_t>(code)].length + 1 + rSize;
}

std::array<int32_t, 2> predictedVector(const MacroblockInfo* row, int32_t column, int32_t s, int32_t pictureType) {
  const int32_t direction = s == 0 ? kMbForward : kMbBackward;
  for (int32_t c = column - 1; c >= 0; --c) {
    const MacroblockInfo& m = row[c];
    if (m.mb_type & kMbIntra) break;
    if (m.mb_type & direction) {
      // Field vectors hold half field lines; doubling gives frame units.
      const int32_t vertical = m.motion_type == kMotionField ? 2 * m.MV[0][s][1] : m.MV[0][s][1];
      return {m.MV[0][s][0], vertical};
    }
    if (pictureType == kPictureP) break;
  }
  return {0, 0};
}

double motionLambda(int32_t mquant) { return std::sqrt(rdLambda(mquant)); }

}  // namespace quorlane
