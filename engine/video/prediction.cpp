#include "engine/video/prediction.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/video/dual_prime.h"

namespace quorlane {
namespace {

// Macroblock shape of a component: width and height in a frame picture, and the subsampling shifts.
struct ComponentShape {
  int32_t width;
  int32_t height;
  int32_t xShift;
  int32_t yShift;
};

ComponentShape shapeOf(const FrameGeometry& g, int component) {
  if (component == 0 || g.chroma_format == 3) return {16, 16, 0, 0};
  if (g.chroma_format == 2) return {8, 16, 1, 0};
  return {8, 8, 1, 1};
}

// Chrominance vectors: the luminance vector halved with truncation towards zero where subsampled.
int32_t scaleVector(int32_t v, int32_t shift) { return shift ? v / 2 : v; }

// Addresses the lines of a frame (field < 0) or of one of its fields (0 top, 1 bottom).
struct Lines {
  uint8_t* base;
  int32_t pitch;
};
Lines linesOf(const PicturePlanes& frame, int component, int32_t planeWidth, int field) {
  uint8_t* plane = frame.plane(component);
  if (field < 0) return {plane, planeWidth};
  return {plane + field * planeWidth, 2 * planeWidth};
}

int32_t planeWidthOf(const FrameGeometry& g, int component) { return component == 0 ? g.width : g.chrom_width; }

// Predicts the three components of a macroblock part: luminance position (x, y) and height in the
// addressed lines, from reference lines (refField) into prediction lines (dstField).
void predictPart(const FrameGeometry& g, const dsp::TransformKernels& k, const PicturePlanes& ref, int refField,
                 const PicturePlanes& dst, int dstField, int32_t x, int32_t y, int32_t lumaHeight,
                 const int32_t vector[2], bool average) {
  for (int c = 0; c < 3; ++c) {
    const ComponentShape shape = shapeOf(g, c);
    const int32_t planeWidth = planeWidthOf(g, c);
    const Lines from = linesOf(ref, c, planeWidth, refField);
    const Lines to = linesOf(dst, c, planeWidth, dstField);
    formPrediction(k, from.base, from.pitch, to.base, to.pitch, shape.width, lumaHeight >> shape.yShift,
                   x >> shape.xShift, y >> shape.yShift, scaleVector(vector[0], shape.xShift),
                   scaleVector(vector[1], shape.yShift), average);
  }
}

void fillIntra(const FrameGeometry& g, const PicturePlanes& dst, int dstField, int32_t x, int32_t y) {
  for (int c = 0; c < 3; ++c) {
    const ComponentShape shape = shapeOf(g, c);
    const Lines to = linesOf(dst, c, planeWidthOf(g, c), dstField);
    const int32_t lines = 16 >> shape.yShift;
    uint8_t* row = to.base + (y >> shape.yShift) * to.pitch + (x >> shape.xShift);
    for (int32_t i = 0; i < lines; ++i, row += to.pitch) std::memset(row, 128, static_cast<size_t>(shape.width));
  }
}

// The reference field of a field picture's forward prediction: the first field of the same frame
// serves the second field of a P frame.
const PicturePlanes& fieldForwardReference(const PictureCoding& pic, const PredictionReferences& refs, int field) {
  const int parity = pic.pict_struct == kBottomField ? 1 : 0;
  const bool sameFrame = pic.pict_type == kPictureP && pic.secondField && field != parity;
  return sameFrame ? refs.future : refs.past;
}

// Asks the cache for the reference samples the macroblock's first vectors point at, ahead of its
// prediction (the lines of other motion types lie close by).
void prefetchReferences(const FrameGeometry& g, const PictureCoding& pic, const MacroblockInfo& mb,
                        const PredictionReferences& refs, int32_t x, int32_t y) {
  if (mb.mb_type & kMbIntra) return;
  static constexpr int32_t kZero[2] = {0, 0};
  const bool framePicture = pic.pict_struct == kFramePicture;
  const bool noMotionP = pic.pict_type == kPictureP && !(mb.mb_type & kMbForward);
  for (int s = 0; s < 2; ++s) {
    if (!noMotionP && !(mb.mb_type & (s == 0 ? kMbForward : kMbBackward))) continue;
    const int field = framePicture ? -1 : (noMotionP ? (pic.pict_struct == kBottomField ? 1 : 0) : mb.mv_field_sel[0][s]);
    const PicturePlanes& ref = s == 1 ? refs.future : (framePicture ? refs.past : fieldForwardReference(pic, refs, field));
    const int32_t* vector = noMotionP ? kZero : mb.MV[0][s];
    for (int c = 0; c < 3; ++c) {
      const ComponentShape shape = shapeOf(g, c);
      const Lines from = linesOf(ref, c, planeWidthOf(g, c), field);
      const int32_t top = (y >> shape.yShift) + (scaleVector(vector[1], shape.yShift) >> 1);
      const int32_t left = (x >> shape.xShift) + (scaleVector(vector[0], shape.xShift) >> 1);
      const uint8_t* line = from.base + static_cast<ptrdiff_t>(top) * from.pitch + left;
      for (int32_t j = 0; j <= shape.height; ++j, line += from.pitch) {
        __builtin_prefetch(line);
        __builtin_prefetch(line + shape.width);
      }
    }
  }
}

// How many macroblocks ahead the reference samples are asked for.
constexpr int32_t kPrefetchAhead = 3;

void predictFrameMacroblock(const FrameGeometry& g, const dsp::TransformKernels& k, const PictureCoding& pic,
                            const MacroblockInfo& mb, const PredictionReferences& refs, const PicturePlanes& dst,
                            int32_t x, int32_t y) {
  const bool forward = (mb.mb_type & kMbForward) != 0;
  const bool backward = (mb.mb_type & kMbBackward) != 0;
  if (pic.pict_type == kPictureP && !forward) {
    static constexpr int32_t kZero[2] = {0, 0};
    predictPart(g, k, refs.past, -1, dst, -1, x, y, 16, kZero, false);
    return;
  }
  for (int s = 0; s < 2; ++s) {
    if (!(s == 0 ? forward : backward)) continue;
    const bool average = s == 1 && forward;
    const PicturePlanes& ref = s == 0 ? refs.past : refs.future;
    switch (mb.motion_type) {
      case kMotionField:
        for (int r = 0; r < 2; ++r) predictPart(g, k, ref, mb.mv_field_sel[r][s], dst, r, x, y / 2, 8, mb.MV[r][s], average);
        break;
      case kMotionDualPrime: {
        const DualPrimeFrameVectors derived = dualPrimeFrameVectors(mb.MV[0][0], mb.dmvector, pic.top_field_first != 0);
        const int32_t opposite[2][2] = {{derived.topFromBottom.x, derived.topFromBottom.y},
                                        {derived.bottomFromTop.x, derived.bottomFromTop.y}};
        for (int r = 0; r < 2; ++r) {
          predictPart(g, k, ref, r, dst, r, x, y / 2, 8, mb.MV[0][0], false);
          predictPart(g, k, ref, 1 - r, dst, r, x, y / 2, 8, opposite[r], true);
        }
        break;
      }
      default:
        predictPart(g, k, ref, -1, dst, -1, x, y, 16, mb.MV[0][s], average);
        break;
    }
  }
}

void predictFieldMacroblock(const FrameGeometry& g, const dsp::TransformKernels& k, const PictureCoding& pic,
                            const MacroblockInfo& mb, const PredictionReferences& refs, const PicturePlanes& dst,
                            int32_t x, int32_t y) {
  const int parity = pic.pict_struct == kBottomField ? 1 : 0;
  const bool forward = (mb.mb_type & kMbForward) != 0;
  const bool backward = (mb.mb_type & kMbBackward) != 0;
  auto forwardReference = [&](int field) -> const PicturePlanes& { return fieldForwardReference(pic, refs, field); };
  if (pic.pict_type == kPictureP && !forward) {
    static constexpr int32_t kZero[2] = {0, 0};
    predictPart(g, k, refs.past, parity, dst, parity, x, y, 16, kZero, false);
    return;
  }
  for (int s = 0; s < 2; ++s) {
    if (!(s == 0 ? forward : backward)) continue;
    const bool average = s == 1 && forward;
    auto reference = [&](int field) -> const PicturePlanes& { return s == 0 ? forwardReference(field) : refs.future; };
    switch (mb.motion_type) {
      case kMotion16x8:
        for (int r = 0; r < 2; ++r) {
          const int field = mb.mv_field_sel[r][s];
          predictPart(g, k, reference(field), field, dst, parity, x, y + 8 * r, 8, mb.MV[r][s], average);
        }
        break;
      case kMotionDualPrime: {
        const HalfSampleVector derived = dualPrimeFieldVector(mb.MV[0][0], mb.dmvector, parity == 1);
        const int32_t opposite[2] = {derived.x, derived.y};
        predictPart(g, k, reference(parity), parity, dst, parity, x, y, 16, mb.MV[0][0], false);
        predictPart(g, k, reference(1 - parity), 1 - parity, dst, parity, x, y, 16, opposite, true);
        break;
      }
      default: {
        const int field = mb.mv_field_sel[0][s];
        predictPart(g, k, reference(field), field, dst, parity, x, y, 16, mb.MV[0][s], average);
        break;
      }
    }
  }
}

}  // namespace

void formPrediction(const dsp::TransformKernels& kernels, const uint8_t* ref, int32_t refPitch, uint8_t* dst,
                    int32_t dstPitch, int32_t w, int32_t h, int32_t x, int32_t y, int32_t dx, int32_t dy, bool average) {
  kernels.predictBlock(ref + (y + (dy >> 1)) * refPitch + x + (dx >> 1), refPitch, dst + y * dstPitch + x, dstPitch, w,
                       h, (dx & 1) != 0, (dy & 1) != 0, average);
}

void predictRows(const FrameGeometry& g, const PictureCoding& pic, const MacroblockInfo* mbInfo,
                 const PredictionReferences& refs, const PicturePlanes& prediction, const dsp::TransformKernels& k,
                 int32_t rowBegin, int32_t rowEnd) {
  const bool framePicture = pic.pict_struct == kFramePicture;
  const int parity = pic.pict_struct == kBottomField ? 1 : 0;
  for (int32_t row = rowBegin; row < rowEnd; ++row) {
    for (int32_t col = 0; col < std::min(kPrefetchAhead, g.mb_width); ++col)
      prefetchReferences(g, pic, mbInfo[row * g.mb_width + col], refs, 16 * col, 16 * row);
    for (int32_t col = 0; col < g.mb_width; ++col) {
      const MacroblockInfo& mb = mbInfo[row * g.mb_width + col];
      const int32_t x = 16 * col;
      const int32_t y = 16 * row;
      if (col + kPrefetchAhead < g.mb_width)
        prefetchReferences(g, pic, mbInfo[row * g.mb_width + col + kPrefetchAhead], refs, x + 16 * kPrefetchAhead, y);
      if (mb.mb_type & kMbIntra) {
        fillIntra(g, prediction, framePicture ? -1 : parity, x, y);
      } else if (framePicture) {
        predictFrameMacroblock(g, k, pic, mb, refs, prediction, x, y);
      } else {
        predictFieldMacroblock(g, k, pic, mb, refs, prediction, x, y);
      }
    }
  }
}

}  // namespace quorlane
