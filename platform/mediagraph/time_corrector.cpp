/*
 * Does the arithmetic of both correctors: slot counts for the held picture, and silence or
 * skipping for each sound block.
 */
#include "platform/mediagraph/time_corrector.h"

#include <algorithm>

namespace quorlane::platform::mediagraph {

int64_t VideoTimeCorrector::arrive(int64_t slot) {
  if (!holding_) {
    holding_ = true;
    return 0;
  }
  // Example: the held picture starts at slot 3 and the next one arrives in slot 6, so the held
  // picture is written 3 times; arriving in slot 3 or earlier, it is written 0 times.
  const int64_t count = std::max<int64_t>(0, slot - nextSlot_);
  nextSlot_ += count;
  return count;
}

int64_t VideoTimeCorrector::finish(int64_t endSlot) {
  if (!holding_) return 0;
  holding_ = false;
  const int64_t count = std::max<int64_t>(1, endSlot - nextSlot_);
  nextSlot_ += count;
  return count;
}

AudioTimeCorrector::Placement AudioTimeCorrector::place(int64_t start, int64_t count) {
  Placement placement;
  if (start > written_ + tolerance_) {
    placement.silence = start - written_;
  } else if (start < written_ - tolerance_) {
    // Example with tolerance 10 and written_ 1000: a block of 500 at 980 stays whole; at 900, 100
    // samples are skipped.
    placement.skip = std::min(count, written_ - start);
  }
  written_ += placement.silence + count - placement.skip;
  return placement;
}

}  // namespace quorlane::platform::mediagraph
