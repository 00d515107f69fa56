#pragma once
// Bit costs of motion vectors for rate-distortion decisions (high-quality mode): a vector is coded
// as its difference from the predicted vector, each component as motion_code, sign and residual.
#include <array>
#include <cstdint>

#include "engine/video/picture.h"

namespace quorlane {

// Bits of one component's difference (half samples) with the given f_code, after the wrap into
// the f_code's range.
int32_t motionComponentBits(int32_t delta, int32_t fCode);

// The vector (direction s, frame units) the coder predicts the macroblock at column from: the
// last one coded in that direction to its left in the row, zero after an intra macroblock, after a
// P macroblock without motion compensation and at the row start.
std::array<int32_t, 2> predictedVector(const MacroblockInfo* row, int32_t column, int32_t s, int32_t pictureType);

// The multiplier of vector bits against sums of absolute differences for a quantiser value: the
// square root of the multiplier of the quantiser's decisions.
double motionLambda(int32_t mquant);

}  // namespace quorlane
