#pragma once
// Dual-prime vector derivation of ISO/IEC 13818-2 clause 7.6.3.6, shared by motion estimation and
// prediction. Vectors are in half samples; vertical components are in half field lines.
#include <cstdint>

namespace quorlane {

struct HalfSampleVector {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const HalfSampleVector&) const = default;
};

// (v * m) // 2, halves rounded away from zero.
constexpr int32_t scaleDualPrime(int32_t v, int32_t m) { return (v * m + (v > 0 ? 1 : 0)) >> 1; }

// Field picture: the vector to the opposite-parity reference field, from the transmitted same-parity
// vector mv and dmvector. bottomField: the picture being predicted is a bottom field.
constexpr HalfSampleVector dualPrimeFieldVector(const int32_t mv[2], const int32_t dmvector[2], bool bottomField) {
  const int32_t e = bottomField ? 1 : -1;  // a top reference field lies half a line above a bottom field
  return {scaleDualPrime(mv[0], 1) + dmvector[0], scaleDualPrime(mv[1], 1) + e + dmvector[1]};
}

// Frame picture: the two opposite-parity vectors, from the transmitted same-parity field vector mv.
struct DualPrimeFrameVectors {
  HalfSampleVector topFromBottom;  // predicts the top field from the bottom reference field
  HalfSampleVector bottomFromTop;  // predicts the bottom field from the top reference field
};

constexpr DualPrimeFrameVectors dualPrimeFrameVectors(const int32_t mv[2], const int32_t dmvector[2],
                                                      bool topFieldFirst) {
  // Distance in field periods between reference and predicted field, over the same-parity distance 2.
  const int32_t mTopFromBottom = topFieldFirst ? 1 : 3;
  const int32_t mBottomFromTop = topFieldFirst ? 3 : 1;
  DualPrimeFrameVectors v;
  v.topFromBottom = {scaleDualPrime(mv[0], mTopFromBottom) + dmvector[0],
                     scaleDualPrime(mv[1], mTopFromBottom) - 1 + dmvector[1]};
  v.bottomFromTop = {scaleDualPrime(mv[0], mBottomFromTop) + dmvector[0],
                     scaleDualPrime(mv[1], mBottomFromTop) + 1 + dmvector[1]};
  return v;
}

}  // namespace quorlane
