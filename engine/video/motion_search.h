#pragma once
// Building blocks of motion estimation: reduced pictures, the coarse ring search over them and the
// fine search with half-sample refinement.
#include <cstddef>
#include <cstdint>

#include "engine/video/dsp/motion_kernels.h"

namespace quorlane::motion {

// Block positions a search may try (inclusive bounds).
struct Window {
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  bool contains(int32_t x, int32_t y) const { return x >= xmin && x <= xmax && y >= ymin && y <= ymax; }
};

// Visits the 8k positions of the square ring at distance k around (x0, y0): from the corner
// (x0 - k, y0 - k), 2k steps right, 2k down, 2k left and 2k - 1 up. visit returns false to stop.
template <class Visit>
bool visitRing(int32_t x0, int32_t y0, int32_t k, Visit&& visit) {
  int32_t x = x0 - k, y = y0 - k;
  if (!visit(x, y)) return false;
  const int32_t dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
  for (int side = 0; side < 4; ++side) {
    const int32_t steps = side == 3 ? 2 * k - 1 : 2 * k;
    for (int32_t s = 0; s < steps; ++s) {
      x += dx[side];
      y += dy[side];
      if (!visit(x, y)) return false;
    }
  }
  return true;
}

// Sample = (sum of a 4 x 4 luminance block + 8) >> 4; out is (width / 4) x (height / 4).
void reduceFrame(const uint8_t* luma, int32_t width, int32_t height, uint8_t* out);
// The two fields reduced separately (4 x 4 blocks of field lines), stored as alternate rows:
// reduced row 2r + p holds row r of field p.
void reduceFields(const uint8_t* luma, int32_t width, int32_t height, uint8_t* out);

// Patience of the coarse search for a reduced picture of columns x rows samples: 1 when the sum of
// squared deviations from the (integer) mean is below threshold (a flat picture), else 2.
int32_t coarsePatience(const uint8_t* reduced, int32_t pitch, int32_t columns, int32_t rows, int64_t threshold);

struct CoarseMatch {
  int32_t x = 0, y = 0;  // best reduced position
  int32_t distance = 0;
  int32_t rings = 0;     // rings searched
};

// Coarse search of the 4 x 4 block at (x0, y0) of the reduced current picture in the reduced
// reference (same pitch; width x height reduced samples). Positions are tried when
// max(0, x0 - rangeX) <= x < x0 + rangeX - 1 and x <= width - 4, likewise vertically; rings run up to
// max(rangeX, rangeY). The search ends at a distance of 0, or when the count of check rings (1, 2,
// 4, 8) without improvement since the last improvement exceeds patience.
// distances: scratch of width x height entries for the distances of the window's rows, which are
// measured a whole row at a time as the rings reach them.
CoarseMatch coarseSearch(const dsp::MotionKernels& kernels, const uint8_t* current, const uint8_t* reference,
                         int32_t pitch, int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t rangeX,
                         int32_t rangeY, int32_t patience, uint16_t* distances);

// A picture (or field) to search: whole samples in source, half samples in reference.
struct SearchPlane {
  const uint8_t* source = nullptr;
  const uint8_t* reference = nullptr;
  int32_t pitch = 0;
  int32_t xmax = 0;  // largest block column (width - 16)
  int32_t ymax = 0;  // largest block row (lines - h)
};

struct BlockMatch {
  int32_t hx = 0, hy = 0;  // half-sample position of the block's top-left sample
  int32_t distance = 0;    // sum of absolute differences against the reference
};

// Whole-sample search of the h-row block cur (same pitch as the plane) starting at (startX, startY)
// and going ring by ring up to rings, trying the positions inside window; then the half-sample
// refinement around the best position on the reference.
BlockMatch fullSearch(const dsp::MotionKernels& kernels, const SearchPlane& plane, const uint8_t* cur, int32_t h,
                      int32_t startX, int32_t startY, const Window& window, int32_t rings);

// Pointer to the whole-sample part of a half-sample position.
inline const uint8_t* atHalfSample(const uint8_t* plane, int32_t pitch, int32_t hx, int32_t hy) {
  return plane + static_cast<ptrdiff_t>(hy >> 1) * pitch + (hx >> 1);
}

}  // namespace quorlane::motion
