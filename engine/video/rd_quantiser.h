#pragma once
// Rate-distortion optimised quantisation of one block (trellis over the run/level pairs): among
// the nearest level of every coefficient, the one below it and zero, it picks the levels that
// minimise D + lambda * R, D the squared error of the decoder's reconstruction in the transform
// domain (the DCT is orthonormal, so this is the sample domain's) and R the bits of the
// run/level codes, escapes, end of block and sign bits of the block's coefficient table.
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/video/vlc_tables.h"

namespace quorlane {

// Bits of every run/level pair (sign included), of the end of block and, for non-intra blocks,
// of the short code of a first coefficient with run 0 and magnitude 1.
class RunLevelBits {
 public:
  RunLevelBits(const CoefficientTable& table, bool mpeg2Syntax, bool nonIntraFirst);

  int32_t pair(int32_t run, int32_t magnitude) const {
    return magnitude <= kMaxTableLevel ? bits_[static_cast<size_t>(run)][static_cast<size_t>(magnitude)]
                                       : escapeBits(magnitude);
  }
  int32_t firstPair(int32_t run, int32_t magnitude) const {
    return nonIntraFirst_ && run == 0 && magnitude == 1 ? 2 : pair(run, magnitude);
  }
  int32_t endOfBlock() const { return endOfBlock_; }

 private:
  int32_t escapeBits(int32_t magnitude) const { return mpeg2_ ? 24 : (magnitude < 128 ? 20 : 28); }

  std::array<std::array<uint8_t, kMaxTableLevel + 1>, 64> bits_{};
  int32_t endOfBlock_ = 0;
  bool mpeg2_ = true;
  bool nonIntraFirst_ = false;
};

// The three tables a job can code with: intra with table B-14 or B-15, non-intra.
struct RunLevelCosts {
  explicit RunLevelCosts(bool mpeg2Syntax)
      : intraZero(coefficientTableZero(), mpeg2Syntax, false),
        intraOne(coefficientTableOne(), mpeg2Syntax, false),
        nonIntra(coefficientTableZero(), mpeg2Syntax, true) {}
  RunLevelBits intraZero, intraOne, nonIntra;
};

struct RdQuantiserParams {
  const uint8_t* matrix = nullptr;  // raster order
  int32_t mquant = 2;
  int32_t levelLimit = 2047;  // 2047 for MPEG-2 syntax, 255 for MPEG-1
  bool mpeg1 = false;         // MPEG-1 reconstruction (odd values)
  const std::array<uint8_t, 64>* scan = nullptr;
  const RunLevelBits* bits = nullptr;
  double lambda = 0;  // per bit, in squared coefficient units
};

// The Lagrange multiplier for a quantiser value: proportional to the square of the step size.
double rdLambda(int32_t mquant);

// Intra block in place: the DC level by the plain rule (intraDcPrecision 0..3), the AC levels by
// the trellis. True when a nearest AC level reached 256 (as the plain intra rule reports).
bool rdQuantiseIntra(int16_t* block, const RdQuantiserParams& params, int32_t intraDcPrecision);
// Non-intra block in place; true when a level is not zero. An all-zero block (not coded) is chosen
// when it costs less than the best coded one.
bool rdQuantiseNonIntra(int16_t* block, const RdQuantiserParams& params);

}  // namespace quorlane
