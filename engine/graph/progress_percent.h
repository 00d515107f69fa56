#pragma once
#include <cstdint>

namespace quorlane {

// The percentage of a running transcode: trunc(position x 100 / duration), at most 99, so that
// 100 comes only with completion. A position exactly at the duration counts one unit further
// (still 99). 0 while the duration is unknown (0 or less).
int32_t progressPercent(int64_t position, int64_t duration);

}  // namespace quorlane
