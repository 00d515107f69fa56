#include "engine/video/motion_search.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace quorlane::motion {

namespace {
constexpr int32_t kNoLimit = 65536;

bool isCheckRing(int32_t k) { return k == 1 || k == 2 || k == 4 || k == 8; }
}  // namespace

void reduceFrame(const dsp::MotionKernels& kernels, const uint8_t* luma, int32_t width, int32_t height,
                 uint8_t* out) {
  for (int32_t r = 0; r < height / 4; ++r) {
    kernels.reduceRow(luma + static_cast<size_t>(4 * r) * width, width, width / 4, out + static_cast<size_t>(r) * (width / 4));
  }
}

void reduceFields(const dsp::MotionKernels& kernels, const uint8_t* luma, int32_t width, int32_t height,
                  uint8_t* out) {
  const int32_t columns = width / 4;
  for (int32_t parity = 0; parity < 2; ++parity) {
    for (int32_t r = 0; r < height / 8; ++r) {
      kernels.reduceRow(luma + static_cast<size_t>(8 * r + parity) * width, 2 * width, columns,
                        out + static_cast<size_t>(2 * r + parity) * columns);
    }
  }
}

int32_t coarsePatience(const uint8_t* reduced, int32_t pitch, int32_t columns, int32_t rows, int64_t threshold) {
  const int64_t count = static_cast<int64_t>(columns) * rows;
  if (count == 0) return 1;
  // Sum of (mean - sample)^2 as the sum of squares - 2 mean sum + count mean^2, in one pass.
  int64_t sum = 0, squares = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = reduced + static_cast<size_t>(r) * pitch;
    uint32_t rowSum = 0, rowSquares = 0;
    for (int32_t c = 0; c < columns; ++c) {
      rowSum += row[c];
      rowSquares += static_cast<uint32_t>(row[c]) * row[c];
    }
    sum += rowSum;
    squares += rowSquares;
  }
  const int64_t mean = sum / count;
  const int64_t deviation = squares - 2 * mean * sum + count * mean * mean;
  return deviation < threshold ? 1 : 2;
}

namespace {

struct Best {
  int32_t x, y, distance;
};

// The part of a window of the reduced reference within reach of (x0, y0), the distances of the
// reduced block there kept row by row in a scratch map, and the rings around (x0, y0) over it. Rows
// are measured as the rings reach them and folded into the least distances by reach (stored after
// the map, which starts 16 entries into the scratch, as the fold may read around it), so that the
// least distance of the rings up to k comes without going round them.
class RingSearch {
 public:
  RingSearch(const dsp::MotionKernels& kernels, const uint8_t* reference, const uint8_t* block, int32_t pitch,
             const Window& window, int32_t x0, int32_t y0, int32_t reach, uint16_t* distances)
      : kernels_(kernels), reference_(reference), block_(block), pitch_(pitch), x0_(x0), y0_(y0),
        left_(std::max(window.xmin, x0 - reach)),
        right_(std::min(window.xmax, x0 + reach)), top_(std::max(window.ymin, y0 - reach)),
        bottom_(std::min(window.ymax, y0 + reach)), columns_(right_ - left_ + 1), distances_(distances + 16),
        measuredTop_(y0), measuredBottom_(y0 - 1) {
    // Beyond the map's farthest position from (x0, y0) the least distance stays the same.
    const int32_t farthest = std::max({x0 - left_, right_ - x0, y0 - top_, bottom_ - y0});
    reaches_ = std::clamp(farthest, 0, reach) + 1;
    least_ = distances_ + static_cast<ptrdiff_t>(std::max(columns_, 0)) * std::max(bottom_ - top_ + 1, 0);
    std::fill(least_, least_ + reaches_, uint16_t{0xFFFF});
  }

  // Measures the rows within ring k.
  void reach(int32_t k) {
    const int32_t top = std::max(top_, y0_ - k), bottom = std::min(bottom_, y0_ + k);
    if (top < measuredTop_) {
      measure(top, measuredTop_ - 1);
      measuredTop_ = top;
    }
    if (bottom > measuredBottom_) {
      measure(measuredBottom_ + 1, bottom);
      measuredBottom_ = bottom;
    }
  }

  // The least distance of the positions within ring k (0xFFFF: none); ring k reached.
  uint16_t least(int32_t k) const { return least_[std::min(k, reaches_ - 1)]; }

  // The first position of ring k, going round it, with a distance of at most d (ring k measured).
  Best find(int32_t k, uint16_t d) const {
    Best best{x0_, y0_, d + 1};
    const int32_t x0 = x0_, y0 = y0_;
    // Each side is clipped to the map, which holds exactly the window's positions within reach.
    if (y0 - k >= top_) {
      const int32_t first = std::max(x0 - k, left_), last = std::min(x0 + k, right_);
      if (scan(first, y0 - k, 1, 0, last - first + 1, best)) return best;
    }
    if (x0 + k <= right_) {
      const int32_t first = std::max(y0 - k + 1, top_), last = std::min(y0 + k, bottom_);
      if (scan(x0 + k, first, 0, 1, last - first + 1, best)) return best;
    }
    if (y0 + k <= bottom_) {
      const int32_t first = std::min(x0 + k - 1, right_), last = std::max(x0 - k, left_);
      if (scan(first, y0 + k, -1, 0, first - last + 1, best)) return best;
    }
    if (x0 - k >= left_) {
      const int32_t first = std::min(y0 + k - 1, bottom_), last = std::max(y0 - k + 1, top_);
      scan(x0 - k, first, 0, -1, first - last + 1, best);
    }
    return best;
  }

 private:
  uint16_t* row(int32_t y) const { return distances_ + static_cast<ptrdiff_t>(y - top_) * columns_; }
  // Rows first to last of the map.
  void measure(int32_t first, int32_t last) {
    first = std::max(first, top_);
    last = std::min(last, bottom_);
    if (columns_ <= 0 || first > last) return;
    kernels_.sadReducedFold(reference_ + static_cast<ptrdiff_t>(first) * pitch_ + left_, block_, pitch_, columns_,
                            last - first + 1, row(first), first - y0_, x0_ - left_, reaches_, least_);
  }

  // The first of count positions from (x, y) in steps of (dx, dy) below best, into best.
  bool scan(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t count, Best& best) const {
    const uint16_t* d = row(y) + (x - left_);
    const ptrdiff_t step = dx + static_cast<ptrdiff_t>(dy) * columns_;
    for (int32_t i = 0; i < count; ++i, d += step) {
      if (*d < best.distance) {
        best = {x + i * dx, y + i * dy, *d};
        return true;
      }
    }
    return false;
  }

  const dsp::MotionKernels& kernels_;
  const uint8_t* reference_;
  const uint8_t* block_;
  int32_t pitch_;
  int32_t x0_, y0_;
  int32_t left_, right_, top_, bottom_;  // the map
  int32_t columns_;
  uint16_t* distances_;
  int32_t measuredTop_, measuredBottom_;
  uint16_t* least_ = nullptr;  // least distance by reach: least_[k] of the measured rows within k
  int32_t reaches_ = 1;
};

}  // namespace

CoarseMatch coarseSearch(const dsp::MotionKernels& kernels, const uint8_t* current, const uint8_t* reference,
                         int32_t pitch, int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t rangeX,
                         int32_t rangeY, int32_t patience, uint16_t* distances) {
  const uint8_t* block = current + static_cast<ptrdiff_t>(y0) * pitch + x0;
  uint16_t start = 0;
  kernels.sadReducedMap(reference + static_cast<ptrdiff_t>(y0) * pitch + x0, block, pitch, 1, 1, &start);
  // Tried: max(0, x0 - range) <= x < x0 + range - 1, and x <= size - 4 (the last position a block
  // takes inside the reduced picture), likewise vertically.
  const Window window{std::max(0, x0 - rangeX), std::min(width - 4, x0 + rangeX - 2), std::max(0, y0 - rangeY),
                      std::min(height - 4, y0 + rangeY - 2)};
  const int32_t rings = std::max(rangeX, rangeY);
  if (start == 0) return {x0, y0, 0, std::min(rings, 1)};  // the first ring cannot improve on it
  RingSearch search(kernels, reference, block, pitch, window, x0, y0, rings, distances);
  // Going round the rings, the best so far changes exactly when the least distance within the
  // rings falls; the first position of that distance is found in the ring where it last fell.
  CoarseMatch match;
  uint16_t best = start;
  int32_t bestRing = 0;
  int32_t reached = 0;
  int32_t checksWithoutImprovement = 0;
  for (int32_t k = 1; k <= rings; ++k) {
    // Rows are measured ahead to the first ring where the search may run out of patience: only a
    // distance of 0 stops it before.
    if (k > reached) {
      reached = k;
      for (int32_t checks = checksWithoutImprovement; reached < rings; ++reached) {
        if (isCheckRing(reached) && ++checks > patience) break;
      }
      search.reach(reached);
    }
    const uint16_t least = search.least(k);
    const bool improved = least < best;
    if (improved) {
      best = least;
      bestRing = k;
    }
    match.rings = k;
    if (best == 0) break;
    if (improved) checksWithoutImprovement = 0;
    if (isCheckRing(k) && !improved && ++checksWithoutImprovement > patience) break;
  }
  const Best found = bestRing > 0 ? search.find(bestRing, best) : Best{x0, y0, best};
  match.x = found.x;
  match.y = found.y;
  match.distance = found.distance;
  return match;
}

namespace {

// Place of the offset (dx, dy) in the order the rings go round: (0, 0) first, then ring by ring.
int32_t ringOrder(int32_t dx, int32_t dy) {
  const int32_t k = std::max(std::abs(dx), std::abs(dy));
  if (k == 0) return 0;
  const int32_t before = (2 * k - 1) * (2 * k - 1);
  if (dy == -k) return before + dx + k;         // top row, rightwards
  if (dx == k) return before + 2 * k + dy + k;  // right column, downwards
  if (dy == k) return before + 4 * k + k - dx;  // bottom row, leftwards
  return before + 6 * k + k - dy;               // left column, upwards
}

}  // namespace

WholeSample wholeSampleSearch(const dsp::MotionKernels& kernels, const SearchPlane& plane, const uint8_t* cur,
                              int32_t h, int32_t startX, int32_t startY, const Window& window, int32_t rings,
                              uint16_t* distances) {
  // The rings end after one that found a distance of 0, which none after it can beat: they find the
  // first, in their order, of the least distances of the window's positions within reach. Unless the
  // start has distance 0, those are all measured at once.
  const int32_t pitch = plane.pitch;
  auto sourceAt = [&](int32_t x, int32_t y) { return plane.source + static_cast<ptrdiff_t>(y) * pitch + x; };
  if (kernels.sadBlock(sourceAt(startX, startY), cur, pitch, 0, 0, h, 1) == 0) return {startX, startY};
  const int32_t left = std::max(window.xmin, startX - rings), top = std::max(window.ymin, startY - rings);
  const int32_t columns = std::min(window.xmax, startX + rings) - left + 1;
  const int32_t rows = std::min(window.ymax, startY + rings) - top + 1;
  const uint16_t least = kernels.sadBlockMap(sourceAt(left, top), cur, pitch, h, columns, rows, distances);
  const uint16_t* end = distances + static_cast<ptrdiff_t>(columns) * rows;
  WholeSample found{startX, startY};
  int32_t order = std::numeric_limits<int32_t>::max();
  for (const uint16_t* d = distances; d != end; ++d) {
    if (*d != least) continue;
    const auto i = static_cast<int32_t>(d - distances);
    const int32_t x = left + i % columns, y = top + i / columns;
    const int32_t place = ringOrder(x - startX, y - startY);
    if (place < order) {
      order = place;
      found = {x, y};
    }
  }
  return found;
}

BlockMatch refineHalfSample(const dsp::MotionKernels& kernels, const SearchPlane& plane, const uint8_t* cur, int32_t h,
                            WholeSample best) {
  const int32_t pitch = plane.pitch;
  const int32_t px = best.x, py = best.y;

  // Half-sample refinement on the reference, rows top to bottom, left to right; the first of equal
  // distances wins. Away from the edges the nine distances come at once.
  if (px > 0 && py > 0 && px < plane.xmax && py < plane.ymax) {
    int32_t nearby[9];
    kernels.sadHalfNeighbours(plane.reference + static_cast<ptrdiff_t>(py) * pitch + px, cur, pitch, h, nearby);
    int32_t least = 0;
    for (int32_t i = 1; i < 9; ++i) {
      if (nearby[i] < nearby[least]) least = i;
    }
    return {2 * px + least % 3 - 1, 2 * py + least / 3 - 1, nearby[least]};
  }
  BlockMatch match{2 * px, 2 * py, kNoLimit};
  for (int32_t dy = -1; dy <= 1; ++dy) {
    if ((dy < 0 && py <= 0) || (dy > 0 && py >= plane.ymax)) continue;
    for (int32_t dx = -1; dx <= 1; ++dx) {
      if ((dx < 0 && px <= 0) || (dx > 0 && px >= plane.xmax)) continue;
      const int32_t hx = 2 * px + dx, hy = 2 * py + dy;
      const int32_t d = kernels.sadBlock(atHalfSample(plane.reference, pitch, hx, hy), cur, pitch, hx & 1, hy & 1, h,
                                         match.distance);
      if (d < match.distance) match = {hx, hy, d};
    }
  }
  return match;
}

}  // namespace quorlane::motion
