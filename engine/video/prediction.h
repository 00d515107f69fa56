#pragma once
// Motion-compensated prediction of a picture (ISO/IEC 13818-2 clause 7.6).
#include <cstdint>

#include "engine/video/dsp/transform_kernels.h"
#include "engine/video/picture.h"

namespace quorlane {

// The two reference frames of a picture: past (oldRefFrame, forward) and future (newRefFrame,
// backward). For the second field of a P frame, forward references to the opposite parity are
// taken from `future`, which then holds the first field of the same frame.
struct PredictionReferences {
  PicturePlanes past;
  PicturePlanes future;
};

// Fills the picture's lines of `prediction` for every macroblock in the macroblock rows
// rowBegin .. rowEnd - 1 of the coded picture from its mb_type, motion_type, vectors, field
// selections and dual-prime vector. Intra macroblocks get 128. Rows write disjoint lines.
void predictRows(const FrameGeometry& geometry, const PictureCoding& picture, const MacroblockInfo* mbInfo,
                 const PredictionReferences& references, const PicturePlanes& prediction,
                 const dsp::TransformKernels& kernels, int32_t rowBegin, int32_t rowEnd);

// Predicts a w x h block at (x, y) of one plane from a reference plane with a vector in half
// samples, writing it or averaging it ((p + q + 1) >> 1) into dst. Pitches in bytes.
void formPrediction(const dsp::TransformKernels& kernels, const uint8_t* ref, int32_t refPitch, uint8_t* dst,
                    int32_t dstPitch, int32_t w, int32_t h, int32_t x, int32_t y, int32_t dx, int32_t dy, bool average);

}  // namespace quorlane
