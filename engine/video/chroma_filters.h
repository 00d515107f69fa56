#pragma once
// 2:1 decimation filters of the colour-difference planes. Every output is (sum + 256) >> 9 clamped
// to 0..255; tap indices outside the plane are clamped as described per filter.
#include <cstdint>

#include "engine/video/dsp/colour_kernels.h"

namespace quorlane {

// Horizontal: width samples per row in, width / 2 out, rows rows; pitches equal the widths.
// MPEG-2 syntax: co-sited taps (256, 159, -52, 22; they sum to 514, so a flat 128 becomes 129).
// MPEG-1 syntax: half-sample phase taps (228, 70, -37, -21, 11, 5).
void filterHorizontal(const uint8_t* in, uint8_t* out, int32_t width, int32_t rows, bool mpeg2,
                      const dsp::ColourKernels& kernels);

// Vertical: height rows in, height / 2 out, columns columns (pitch = columns); only the output rows
// firstRow .. endRow - 1 are written, so that row ranges can be filtered apart.
// Progressive: the half-sample phase taps of the MPEG-1 horizontal filter, indices clamped to the plane.
// Interlaced: each field filtered within itself, indices clamped to the rows of that field.
void filterVerticalProgressive(const uint8_t* in, uint8_t* out, int32_t columns, int32_t height, int32_t firstRow,
                               int32_t endRow, const dsp::ColourKernels& kernels);
void filterVerticalInterlaced(const uint8_t* in, uint8_t* out, int32_t columns, int32_t height, int32_t firstRow,
                              int32_t endRow, const dsp::ColourKernels& kernels);

}  // namespace quorlane
