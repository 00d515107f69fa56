#pragma once
// Building blocks of motion estimation: reduced pictures, the coarse ring search over them and the
// fine search with half-sample refinement.
//
// Both searches go round square rings around a start (x0, y0): ring k holds the 8k positions met
// from the corner (x0 - k, y0 - k) going 2k steps right, 2k down, 2k left and 2k - 1 up. Positions
// outside the search window are skipped; a strictly smaller distance becomes the best, so the
// first of equal distances wins. The distances go to a scratch map that the caller provides: the
// coarse search measures the rows of the window as the rings reach them (ahead to the next check
// ring) and takes the least distance of each ring from them, the fine search measures the whole
// window at once.
#include <cstddef>
#include <cstdint>

#include "engine/video/dsp/motion_kernels.h"

namespace quorlane::motion {

// Block positions a search may try (inclusive bounds).
struct Window {
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  bool contains(int32_t x, int32_t y) const { return x >= xmin && x <= xmax && y >= ymin && y <= ymax; }
};

// Sample = (sum of a 4 x 4 luminance block + 8) >> 4; out is (width / 4) x (height / 4).
void reduceFrame(const dsp::MotionKernels& kernels, const uint8_t* luma, int32_t width, int32_t height,
                 uint8_t* out);
// The two fields reduced separately (4 x 4 blocks of field lines), stored as alternate rows:
// reduced row 2r + p holds row r of field p.
void reduceFields(const dsp::MotionKernels& kernels, const uint8_t* luma, int32_t width, int32_t height,
                  uint8_t* out);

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
// distances: scratch of at least coarseSearchScratch(width, height) entries.
CoarseMatch coarseSearch(const dsp::MotionKernels& kernels, const uint8_t* current, const uint8_t* reference,
                         int32_t pitch, int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t rangeX,
                         int32_t rangeY, int32_t patience, uint16_t* distances);

inline size_t coarseSearchScratch(int32_t width, int32_t height) {
  // 16 entries before the map of the window's distances, then the least distances by reach (one
  // per column or row at most, in steps of 16).
  return static_cast<size_t>(width) * height + 32;
}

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

// A whole-sample block position.
struct WholeSample {
  int32_t x = 0, y = 0;
};

// Whole-sample search of the h-row block cur (same pitch as the plane) on the source, starting at
// (startX, startY) inside window and going ring by ring up to rings (stopping after a ring that
// found a distance of 0): the best position. It reads source pictures only.
// distances: scratch for the window's positions within the rings, at most fullSearchScratch(rings)
// entries.
WholeSample wholeSampleSearch(const dsp::MotionKernels& kernels, const SearchPlane& plane, const uint8_t* cur,
                              int32_t h, int32_t startX, int32_t startY, const Window& window, int32_t rings,
                              uint16_t* distances);
// The half-sample refinement on the reference around a whole-sample position.
BlockMatch refineHalfSample(const dsp::MotionKernels& kernels, const SearchPlane& plane, const uint8_t* cur, int32_t h,
                            WholeSample best);
// The two in turn.
inline BlockMatch fullSearch(const dsp::MotionKernels& kernels, const SearchPlane& plane, const uint8_t* cur,
                             int32_t h, int32_t startX, int32_t startY, const Window& window, int32_t rings,
                             uint16_t* distances) {
  return refineHalfSample(kernels, plane, cur, h,
                          wholeSampleSearch(kernels, plane, cur, h, startX, startY, window, rings, distances));
}
inline size_t fullSearchScratch(int32_t rings) { return static_cast<size_t>(2 * rings + 1) * (2 * rings + 1); }

// Pointer to the whole-sample part of a half-sample position.
inline const uint8_t* atHalfSample(const uint8_t* plane, int32_t pitch, int32_t hx, int32_t hy) {
  return plane + static_cast<ptrdiff_t>(hy >> 1) * pitch + (hx >> 1);
}

}  // namespace quorlane::motion
