#pragma once
// Distance measures of motion estimation over blocks 16 samples wide.
//
// A reference block is addressed by its whole-sample top-left sample and two half-sample flags
// (hx, hy, each 0 or 1); with a flag set the reference samples are interpolated as in prediction:
// (a + b + 1) >> 1 along one direction, (a + b + c + d + 2) >> 2 along both. The reference and the
// current block share one row pitch. h is 16 or 8 rows.
//
// Every variant returns the same value as the plain one, except that the early exit of sadBlock may
// stop at a different row: once the sum reaches the limit the value returned is some value >= limit,
// so that decisions ("strictly smaller than the best so far") never differ.
#include <cstdint>

#include "engine/video/dsp/kernel_level.h"

namespace quorlane::dsp {

// Sum of |ref - cur|; stops once the partial sum reaches limit.
using SadBlockFn = int32_t (*)(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t hx, int32_t hy,
                               int32_t h, int32_t limit);
// Sums of |ref - cur| at the columns x rows whole-sample positions from ref: out[r * columns + i] for
// the reference block at ref + r * pitch + i (exact sums, at most 65,280). Returns the least of them.
using SadBlockMapFn = uint16_t (*)(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t h, int32_t columns,
                                   int32_t rows, uint16_t* out);
// Sums of |ref - cur| at the nine half-sample positions around the whole-sample reference block
// ref (hx, hy = 2x - 1, 2x, 2x + 1 and likewise vertically): out[3 * (dy + 1) + (dx + 1)] for the
// position (2x + dx, 2y + dy), rows top to bottom, left to right (exact sums, as sadBlock without
// a limit). Reads the samples around the block: one column left and right, one row above and below.
using SadHalfNeighboursFn = void (*)(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t h,
                                     int32_t out[9]);
// Sum of (ref - cur)^2.
using SseBlockFn = int32_t (*)(const uint8_t* ref, const uint8_t* cur, int32_t pitch, int32_t hx, int32_t hy,
                               int32_t h);
// Sum of |((fwd + bwd + 1) >> 1) - cur| (or of its square) with two interpolated references.
using BidirectionalFn = int32_t (*)(const uint8_t* fwd, int32_t hxf, int32_t hyf, const uint8_t* bwd, int32_t hxb,
                                    int32_t hyb, const uint8_t* cur, int32_t pitch, int32_t h);
// Sum of x^2 - ((sum of x)^2 >> 8) over a 16 x 16 block.
using BlockVarianceFn = int32_t (*)(const uint8_t* block, int32_t pitch);
// Sums of |ref - block| over a 4 x 4 block of the reduced pictures at the columns x rows positions
// from ref: out[r * columns + i] for the block at ref + r * pitch + i. Reads nothing right of the
// last block.
using SadReducedMapFn = void (*)(const uint8_t* ref, const uint8_t* block, int32_t pitch, int32_t columns,
                                 int32_t rows, uint16_t* out);
// Folds rows of distances into the least distances by reach from a centre: row i (row i * columns
// of rows, i < rowCount) lies |firstRow + i| rows from the centre, its entry j lies |j - centre|
// columns from it (the centre may lie outside the rows), and an entry within reach k of the centre
// (the larger of the two) counts for least[k], k < count: least[k] = min(least[k], those entries).
// least has room for count rounded up to a multiple of 16; the entries past count are scratch. May
// read (and ignore) up to 16 entries before the first row and after the last.
using RingMinimaFn = void (*)(const uint16_t* rows, int32_t columns, int32_t rowCount, int32_t firstRow,
                              int32_t centre, int32_t count, uint16_t* least);

// A row of the reduced picture: out[c] = (sum of the 4 x 4 block of samples from source + 4c, rows
// pitch apart, + 8) >> 4 for c < columns.
using ReduceRowFn = void (*)(const uint8_t* source, int32_t pitch, int32_t columns, uint8_t* out);
// sadReducedMap into out, then ringMinima of its rows (out has room for the reads around them).
using SadReducedFoldFn = void (*)(const uint8_t* ref, const uint8_t* block, int32_t pitch, int32_t columns,
                                  int32_t rows, uint16_t* out, int32_t firstRow, int32_t centre, int32_t count,
                                  uint16_t* least);

struct MotionKernels {
  SadBlockFn sadBlock;
  SadBlockMapFn sadBlockMap;
  SadHalfNeighboursFn sadHalfNeighbours;
  SseBlockFn sseBlock;
  BidirectionalFn sadBidirectional;
  BidirectionalFn sseBidirectional;
  BlockVarianceFn blockVariance;
  SadReducedMapFn sadReducedMap;
  RingMinimaFn ringMinima;
  SadReducedFoldFn sadReducedFold;
  ReduceRowFn reduceRow;
};

// The table for a level (the best variant at or below it).
const MotionKernels& motionKernels(KernelLevel level);

}  // namespace quorlane::dsp
