#include "engine/video/motion_search.h"

#include <algorithm>

namespace quorlane::motion {

namespace {
constexpr int32_t kNoLimit = 65536;

bool isCheckRing(int32_t k) { return k == 1 || k == 2 || k == 4 || k == 8; }
}  // namespace

void reduceFrame(const uint8_t* luma, int32_t width, int32_t height, uint8_t* out) {
  const int32_t columns = width / 4;
  for (int32_t r = 0; r < height / 4; ++r) {
    const uint8_t* rows = luma + static_cast<size_t>(4 * r) * width;
    for (int32_t c = 0; c < columns; ++c) {
      int32_t sum = 0;
      for (int j = 0; j < 4; ++j) {
        const uint8_t* p = rows + static_cast<size_t>(j) * width + 4 * c;
        sum += p[0] + p[1] + p[2] + p[3];
      }
      out[static_cast<size_t>(r) * columns + c] = static_cast<uint8_t>((sum + 8) >> 4);
    }
  }
}

void reduceFields(const uint8_t* luma, int32_t width, int32_t height, uint8_t* out) {
  const int32_t columns = width / 4;
  for (int32_t parity = 0; parity < 2; ++parity) {
    for (int32_t r = 0; r < height / 8; ++r) {
      uint8_t* target = out + static_cast<size_t>(2 * r + parity) * columns;
      for (int32_t c = 0; c < columns; ++c) {
        int32_t sum = 0;
        for (int j = 0; j < 4; ++j) {
          const uint8_t* p = luma + static_cast<size_t>(2 * (4 * r + j) + parity) * width + 4 * c;
          sum += p[0] + p[1] + p[2] + p[3];
        }
        target[c] = static_cast<uint8_t>((sum + 8) >> 4);
      }
    }
  }
}

int32_t coarsePatience(const uint8_t* reduced, int32_t pitch, int32_t columns, int32_t rows, int64_t threshold) {
  const int64_t count = static_cast<int64_t>(columns) * rows;
  if (count == 0) return 1;
  int64_t sum = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) sum += reduced[static_cast<size_t>(r) * pitch + c];
  }
  const int64_t mean = sum / count;
  int64_t deviation = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int64_t d = mean - reduced[static_cast<size_t>(r) * pitch + c];
      deviation += d * d;
    }
  }
  return deviation < threshold ? 1 : 2;
}

CoarseMatch coarseSearch(const dsp::MotionKernels& kernels, const uint8_t* current, const uint8_t* reference,
                         int32_t pitch, int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t rangeX,
                         int32_t rangeY, int32_t patience, uint16_t* distances) {
  const uint8_t* block = current + static_cast<ptrdiff_t>(y0) * pitch + x0;
  CoarseMatch best{x0, y0, 0, 0};
  uint16_t start = 0;
  kernels.sadReducedRow(reference + static_cast<ptrdiff_t>(y0) * pitch + x0, block, pitch, 1, &start);
  best.distance = start;
  // Tried: max(0, x0 - range) <= x < x0 + range - 1, and x <= size - 4 (the last position a block
  // takes inside the reduced picture), likewise vertically.
  const Window window{std::max(0, x0 - rangeX), std::min(width - 4, x0 + rangeX - 2), std::max(0, y0 - rangeY),
                      std::min(height - 4, y0 + rangeY - 2)};
  const int32_t columns = window.xmax - window.xmin + 1;
  // Window rows measured so far: firstRow .. lastRow.
  int32_t firstRow = y0, lastRow = y0 - 1;
  auto measureRow = [&](int32_t y) {
    if (y < window.ymin || y > window.ymax || columns <= 0) return;
    kernels.sadReducedRow(reference + static_cast<ptrdiff_t>(y) * pitch + window.xmin, block, pitch, columns,
                          distances + static_cast<ptrdiff_t>(y - window.ymin) * columns);
  };
  const int32_t rings = std::max(rangeX, rangeY);
  int32_t checksWithoutImprovement = 0;
  for (int32_t k = 1; k <= rings; ++k) {
    while (firstRow > y0 - k) measureRow(--firstRow);
    while (lastRow < y0 + k) measureRow(++lastRow);
    bool improved = false;
    const bool completed = visitRing(x0, y0, k, [&](int32_t x, int32_t y) {
      if (!window.contains(x, y)) return true;
      const int32_t d = distances[static_cast<ptrdiff_t>(y - window.ymin) * columns + (x - window.xmin)];
      if (d < best.distance) {
        best.x = x;
        best.y = y;
        best.distance = d;
        improved = true;
      }
      return d != 0;
    });
    best.rings = k;
    if (!completed || best.distance == 0) break;
    if (improved) checksWithoutImprovement = 0;
    if (isCheckRing(k) && !improved && ++checksWithoutImprovement > patience) break;
  }
  return best;
}

BlockMatch fullSearch(const dsp::MotionKernels& kernels, const SearchPlane& plane, const uint8_t* cur, int32_t h,
                      int32_t startX, int32_t startY, const Window& window, int32_t rings) {
  const int32_t pitch = plane.pitch;
  auto sourceAt = [&](int32_t x, int32_t y) { return plane.source + static_cast<ptrdiff_t>(y) * pitch + x; };
  int32_t px = startX, py = startY;
  int32_t best = kernels.sadBlock(sourceAt(px, py), cur, pitch, 0, 0, h, kNoLimit);
  for (int32_t k = 1; k <= rings && best > 0; ++k) {
    visitRing(startX, startY, k, [&](int32_t x, int32_t y) {
      if (!window.contains(x, y)) return true;
      const int32_t d = kernels.sadBlock(sourceAt(x, y), cur, pitch, 0, 0, h, best);
      if (d < best) {
        best = d;
        px = x;
        py = y;
      }
      return true;
    });
  }

  // Half-sample refinement on the reference, rows top to bottom, left to right.
  BlockMatch match{2 * px, 2 * py, kNoLimit};
  for (int32_t dy = -1; dy <= 1; ++dy) {
    if ((dy < 0 && py <= 0) || (dy > 0 && py >= plane.ymax)) continue;
    for (int32_t dx = -1; dx <= 1; ++dx) {
      if ((dx < 0 && px <= 0) || (dx > 0 && px >= plane.xmax)) continue;
      const int32_t hx = 2 * px + dx, hy = 2 * py + dy;
      const int32_t d =
          kernels.sadBlock(atHalfSample(plane.reference, pitch, hx, hy), cur, pitch, hx & 1, hy & 1, h, match.distance);
      if (d < match.distance) match = {hx, hy, d};
    }
  }
  return match;
}

}  // namespace quorlane::motion
