#include "engine/video/picture_order.h"

#include <algorithm>
#include <cmath>

namespace quorlane {

CodingOrderEntry codingOrderEntry(int32_t i, int32_t frames, int32_t n, int32_t m) {
  CodingOrderEntry e;
  e.groupStart = std::max(0, n * ((i + m - 1) / n) - (m - 1));
  e.anchor = i == 0 || (i - 1) % m == 0;
  if (e.anchor) {
    e.displayNumber = i == 0 ? 0 : std::min(i + m - 1, frames - 1);
    e.pictureType = i == e.groupStart ? 1 : 2;
    e.motionRow = 0;
  } else {
    e.displayNumber = i - 1;
    e.pictureType = 3;
    e.motionRow = (i - 2) % m + 1;
  }
  e.temporalReference = e.displayNumber - e.groupStart;
  return e;
}

int32_t groupLength(int32_t groupStart, int32_t frames, int32_t n, int32_t m) {
  const int32_t length = groupStart == 0 ? n - (m - 1) : n;
  return std::min(length, frames - groupStart);
}

GroupPictureCounts groupPictureCounts(int32_t n, int32_t m, bool firstGroup) {
  GroupPictureCounts c;
  c.p = firstGroup ? (n + 2 * (m - 1)) / m - 1 : (n + m - 1) / m - 1;
  c.b = n - c.p - 1;
  return c;
}

FieldFlags pulldownFlags(int32_t sourceFrame, int32_t pulldown) {
  static constexpr FieldFlags kCadenceTwo[4] = {{1, 1}, {0, 0}, {0, 1}, {1, 0}};
  static constexpr FieldFlags kCadenceOne[4] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
  const int32_t phase = ((sourceFrame % 4) + 4) % 4;
  return pulldown == 2 ? kCadenceTwo[phase] : kCadenceOne[phase];
}

int32_t redoQuantiser(double used, double target, int32_t q, bool tooFew) {
  int32_t next = 0;
  if (tooFew) {
    next = static_cast<int32_t>(std::floor(used / target * q + 0.5)) + 1;
    next = std::min(next, q - 1);
  } else {
    next = static_cast<int32_t>(std::floor(used / target * q + 0.5));
    next = std::max(next, q + 1);
  }
  return std::clamp(next, 1, 31);
}

double targetedQuantiserValue(double used, double goal, double q, double exponent) {
  if (used <= 0 || goal <= 0) return q;
  return q * std::pow(used / goal, 1.0 / exponent);
}

double rateExponentOfValues(double usedA, double qA, double usedB, double qB, double fallback) {
  if (qA <= 0 || qB <= 0 || qA == qB || usedA <= 0 || usedB <= 0) return fallback;
  const double exponent = std::log(usedA / usedB) / std::log(qB / qA);
  return exponent > 0 ? std::clamp(exponent, 0.5, 3.0) : fallback;
}

}  // namespace quorlane
