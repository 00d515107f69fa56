#pragma once
// Frame/field DCT decision, forward transform of source minus prediction into the blocks, and
// the reconstruction of the coded picture from prediction plus inverse transform.
// Each step works on a range of macroblock rows so that rows can be shared among threads.
#include <cstddef>
#include <cstdint>

#include "engine/video/dsp/transform_kernels.h"
#include "engine/video/encoder_state.h"
#include "engine/video/picture.h"
#include "engine/video/quantise.h"

namespace quorlane {

// One 8x8 block of a plane: first sample and line pitch.
struct BlockLines {
  uint8_t* first;
  int32_t pitch;
};

// Where block b of the macroblock at (col, row) of the coded picture lies in every frame store:
// its component (0 Y, 1 Cb, 2 Cr), the offset of its first sample in the plane and its line pitch.
struct BlockPlace {
  int component;
  ptrdiff_t offset;
  int32_t pitch;
};
BlockPlace blockPlace(const FrameGeometry& geometry, const PictureCoding& picture, int32_t col, int32_t row,
                      int32_t dctType, int32_t block);
inline BlockLines blockLines(const PicturePlanes& frame, const BlockPlace& place) {
  return {frame.plane(place.component) + place.offset, place.pitch};
}
// The same in one frame store.
inline BlockLines blockLines(const FrameGeometry& geometry, const PictureCoding& picture, const PicturePlanes& frame,
                             int32_t col, int32_t row, int32_t dctType, int32_t block) {
  return blockLines(frame, blockPlace(geometry, picture, col, row, dctType, block));
}

// dct_type of every macroblock in the rows: field DCT when the two fields of the luminance
// difference correlate weakly (frame pictures with frame_pred_frame_dct 0), else frame DCT.
void decideDctTypes(const FrameGeometry& geometry, const PictureCoding& picture, const PicturePlanes& source,
                    const PicturePlanes& prediction, MacroblockInfo* mbInfo, int32_t rowBegin, int32_t rowEnd);

// blocks = forward DCT of (source - prediction).
void transformRows(const FrameGeometry& geometry, const PictureCoding& picture, const PicturePlanes& source,
                   const PicturePlanes& prediction, const MacroblockInfo* mbInfo, int16_t* blocks,
                   const dsp::TransformKernels& kernels, int32_t rowBegin, int32_t rowEnd);

// Asks the cache for the lines of the macroblock rows of a frame store (of the coded picture's
// field in field pictures), ahead of their reading or, with forWriting, their writing.
void prefetchRows(const FrameGeometry& geometry, const PictureCoding& picture, const PicturePlanes& frame,
                  int32_t rowBegin, int32_t rowEnd, bool forWriting = false);

// reconstruction = clip(prediction + inverse DCT of the blocks' coefficients), the coefficients
// taken back from the levels in place (the macroblock's quantiser, intra or non-intra rules);
// blocks not coded (their cbp bit clear) contribute nothing.
void reconstructRows(const FrameGeometry& geometry, const PictureCoding& picture, const PicturePlanes& prediction,
                     const PicturePlanes& reconstruction, const MacroblockInfo* mbInfo, int16_t* blocks,
                     const dsp::TransformKernels& kernels, const QuantMatrices& matrices, int32_t intraDcPrecision,
                     int32_t rowBegin, int32_t rowEnd);

}  // namespace quorlane
