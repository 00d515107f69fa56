#pragma once
// Kernels of the input conversion: RGB to YCbCr of one row of source pixels (blue, green, red,
// unused), and the weighted sums of the colour-difference decimation filters.
#include <cstdint>

#include "engine/video/dsp/kernel_level.h"

namespace quorlane::dsp {

// One coefficient row (red, green, blue) per output component.
struct ColourMatrix {
  double y[3];
  double cb[3];
  double cr[3];
};

// The rows selected by matrix_coefficients (1..7; any other value uses row 3).
const ColourMatrix& colourMatrix(int32_t matrixCoefficients);

// The same rows scaled by 32768 and rounded to the nearest integer.
struct ColourCoefficients {
  int32_t y[3];
  int32_t cb[3];
  int32_t cr[3];
};
// The matrix in 1/32768 units, each coefficient multiplied by gain first. The kernels scale the sums
// by 219/256 (luma) and 224/256 (colour differences); a gain of 256/255 makes that the exact
// 219/255 and 224/255 of the video range.
ColourCoefficients scaledCoefficients(const ColourMatrix& matrix, double gain = 1.0);
inline constexpr double kExactRangeGain = 256.0 / 255.0;

// Integer conversion of count pixels: s = cR*R + cG*G + cB*B;
// Y = ((s * 219 >> 8) + 0x84000) >> 15, Cb and Cr = ((s * 224 >> 8) + 0x404000) >> 15.
// Every variant writes identical bytes.
using ConvertRowFn = void (*)(const uint8_t* bgrx, int32_t count, const ColourCoefficients& coefficients, uint8_t* y,
                              uint8_t* cb, uint8_t* cr);

// The decimation sums, each result (sum + 256) >> 9 clamped to 0..255 (taps: 12 weights whose
// magnitudes add up to at most 1,024):
// decimateRow: out[x] = sum over t of taps[t] in[2x - 5 + t] for x < count (reads in[-5 .. 2 count + 4]);
// weightRows: out[x] = sum over t of taps[t] rows[t][x] for x < count.
using DecimateRowFn = void (*)(const uint8_t* in, const int16_t* taps, uint8_t* out, int32_t count);
using WeightRowsFn = void (*)(const uint8_t* const* rows, const int16_t* taps, uint8_t* out, int32_t count);

struct ColourKernels {
  ConvertRowFn convertRow;
  DecimateRowFn decimateRow;
  WeightRowsFn weightRows;
};

// The table for a level (the best variant at or below it).
const ColourKernels& colourKernels(KernelLevel level);

// Floating-point conversion of the reference path: Y = trunc(s * 0.85546875 + 16.5),
// Cb and Cr = trunc(s * 0.875 + 128.5), with s from the unscaled rows.
void convertRowFloat(const uint8_t* bgrx, int32_t count, const ColourMatrix& matrix, uint8_t* y, uint8_t* cb,
                     uint8_t* cr);

// Variants, exposed for the tests and benchmarks through colourKernels().
namespace detail {
void convertRowPlain(const uint8_t* bgrx, int32_t count, const ColourCoefficients& c, uint8_t* y, uint8_t* cb,
                     uint8_t* cr);
void decimateRowPlain(const uint8_t* in, const int16_t* taps, uint8_t* out, int32_t count);
void weightRowsPlain(const uint8_t* const* rows, const int16_t* taps, uint8_t* out, int32_t count);
#if defined(__x86_64__)
void convertRowSse2(const uint8_t* bgrx, int32_t count, const ColourCoefficients& c, uint8_t* y, uint8_t* cb,
                    uint8_t* cr);
void convertRowAvx2(const uint8_t* bgrx, int32_t count, const ColourCoefficients& c, uint8_t* y, uint8_t* cb,
                    uint8_t* cr);
void decimateRowSse2(const uint8_t* in, const int16_t* taps, uint8_t* out, int32_t count);
void decimateRowAvx2(const uint8_t* in, const int16_t* taps, uint8_t* out, int32_t count);
void weightRowsSse2(const uint8_t* const* rows, const int16_t* taps, uint8_t* out, int32_t count);
void weightRowsAvx2(const uint8_t* const* rows, const int16_t* taps, uint8_t* out, int32_t count);
void convertRowAvx512(const uint8_t* bgrx, int32_t count, const ColourCoefficients& c, uint8_t* y, uint8_t* cb,
                      uint8_t* cr);
void decimateRowAvx512(const uint8_t* in, const int16_t* taps, uint8_t* out, int32_t count);
void weightRowsAvx512(const uint8_t* const* rows, const int16_t* taps, uint8_t* out, int32_t count);
#endif
}  // namespace detail

}  // namespace quorlane::dsp
