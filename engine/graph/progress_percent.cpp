#include "engine/graph/progress_percent.h"

#include <algorithm>

namespace quorlane {

int32_t progressPercent(int64_t position, int64_t duration) {
  if (duration <= 0 || position <= 0) return 0;
  if (position == duration) ++position;
  const int64_t percent = position >= duration ? 100 : position * 100 / duration;
  return static_cast<int32_t>(std::min<int64_t>(percent, 99));
}

}  // namespace quorlane
