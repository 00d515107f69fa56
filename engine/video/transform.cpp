#include "engine/video/transform.h"

#include <cmath>
#include <cstring>

namespace quorlane {

BlockPlace blockPlace(const FrameGeometry& g, const PictureCoding& picture, int32_t col, int32_t row, int32_t dctType,
                      int32_t block) {
  const bool fieldPicture = picture.pict_struct != kFramePicture;
  const int32_t parity = picture.pict_struct == kBottomField ? 1 : 0;
  const bool fieldDct = dctType == 1 && !fieldPicture;
  if (block < 4) {
    const int32_t pitch = g.width2;
    const ptrdiff_t base = (fieldPicture ? parity * g.width : 0) + static_cast<ptrdiff_t>(16 * row) * pitch + 16 * col +
                           8 * (block & 1);
    if (fieldDct) return {0, base + (block >> 1) * pitch, 2 * pitch};
    return {0, base + 8 * (block >> 1) * pitch, pitch};
  }
  const int32_t pitch = g.chrom_width2;
  const int component = (block & 1) ? 2 : 1;
  const int32_t mbWidth = g.chroma_format == 3 ? 16 : 8;
  const int32_t mbHeight = g.chroma_format == 1 ? 8 : 16;
  const int32_t k = (block - 4) >> 1;  // 4:2:2 and 4:4:4: lower half for odd k, right half for k >= 2
  const ptrdiff_t base = (fieldPicture ? parity * g.chrom_width : 0) + static_cast<ptrdiff_t>(mbHeight * row) * pitch +
                         mbWidth * col + 8 * (k >> 1);
  if (g.chroma_format == 1) return {component, base, pitch};
  if (fieldDct) return {component, base + (k & 1) * pitch, 2 * pitch};
  return {component, base + 8 * (k & 1) * pitch, pitch};
}

void decideDctTypes(const FrameGeometry& g, const PictureCoding& picture, const PicturePlanes& source,
                    const PicturePlanes& prediction, MacroblockInfo* mbInfo, int32_t rowBegin, int32_t rowEnd) {
  const bool decide = picture.pict_struct == kFramePicture && picture.frame_pred_frame_dct == 0;
  for (int32_t row = rowBegin; row < rowEnd; ++row) {
    for (int32_t col = 0; col < g.mb_width; ++col) {
      MacroblockInfo& mb = mbInfo[row * g.mb_width + col];
      if (!decide) {
        mb.dct_type = 0;
        continue;
      }
      const size_t offset = static_cast<size_t>(16 * row) * g.width + 16 * col;
      const uint8_t* src = source.y + offset;
      const uint8_t* pred = prediction.y + offset;
      int64_t sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int32_t j = 0; j < 16; j += 2) {
        for (int32_t i = 0; i < 16; ++i) {
          const int64_t a = src[j * g.width + i] - pred[j * g.width + i];
          const int64_t b = src[(j + 1) * g.width + i] - pred[(j + 1) * g.width + i];
          sa += a;
          sb += b;
          saa += a * a;
          sbb += b * b;
          sab += a * b;
        }
      }
      const double d = (saa - sa * sa / 128.0) * (sbb - sb * sb / 128.0);
      mb.dct_type = (d > 0 && (sab - sa * sb / 128.0) / std::sqrt(d) > 0.5) ? 0 : 1;
    }
  }
}

namespace {

// Calls visit(col, row, mb, blocks) for every macroblock of the rows [rowBegin, rowEnd) with its blocks.
template <typename MacroblockRecord, typename Visit>
void forEachMacroblock(const FrameGeometry& g, MacroblockRecord* mbInfo, int16_t* blocks, int32_t rowBegin,
                       int32_t rowEnd, Visit visit) {
  for (int32_t row = rowBegin; row < rowEnd; ++row) {
    for (int32_t col = 0; col < g.mb_width; ++col) {
      const int32_t index = row * g.mb_width + col;
      visit(col, row, mbInfo[index], blocks + static_cast<size_t>(index) * g.block_count * 64);
    }
  }
}

bool blockCoded(const FrameGeometry& g, const MacroblockInfo& mb, int32_t b) {
  return (mb.cbp >> (g.block_count - 1 - b)) & 1;
}

}  // namespace

void transformRows(const FrameGeometry& g, const PictureCoding& picture, const PicturePlanes& source,
                   const PicturePlanes& prediction, const MacroblockInfo* mbInfo, int16_t* blocks,
                   const dsp::TransformKernels& kernels, int32_t rowBegin, int32_t rowEnd) {
  // The four luminance blocks at once, then the colour-difference blocks in pairs: Cb and Cr at the
  // same place (the blocks of a call share their line pitch).
  forEachMacroblock(g, mbInfo, blocks, rowBegin, rowEnd,
                    [&](int32_t col, int32_t row, const MacroblockInfo& mb, int16_t* mbBlocks) {
                      for (int32_t b = 0; b < g.block_count;) {
                        const int32_t count = b == 0 ? 4 : 2;
                        const uint8_t* sources[4];
                        const uint8_t* predictions[4];
                        int32_t pitch = 0;
                        for (int32_t k = 0; k < count; ++k) {
                          const BlockPlace place = blockPlace(g, picture, col, row, mb.dct_type, b + k);
                          sources[k] = blockLines(source, place).first;
                          predictions[k] = blockLines(prediction, place).first;
                          pitch = place.pitch;
                        }
                        if (count == 4) {
                          kernels.differenceDctQuad(sources, pitch, predictions, pitch, mbBlocks);
                        } else {
                          kernels.differenceDctPair(sources, pitch, predictions, pitch, mbBlocks + 64 * b);
                        }
                        b += count;
                      }
                    });
}

void prefetchRows(const FrameGeometry& g, const PictureCoding& picture, const PicturePlanes& frame, int32_t rowBegin,
                  int32_t rowEnd, bool forWriting) {
  auto prefetch = [forWriting](const BlockLines& first, int32_t lines, int32_t width) {
    for (int32_t j = 0; j < lines; ++j) {
      for (int32_t i = 0; i < width; i += 64) {
        if (forWriting) {
          __builtin_prefetch(first.first + j * first.pitch + i, 1);
        } else {
          __builtin_prefetch(first.first + j * first.pitch + i);
        }
      }
    }
  };
  const int32_t chromaLines = g.chroma_format == 1 ? 8 : 16;
  for (int32_t row = rowBegin; row < rowEnd; ++row) {
    // The top left blocks of the row's luminance, Cb and Cr, with frame lines.
    prefetch(blockLines(g, picture, frame, 0, row, 0, 0), 16, g.width);
    prefetch(blockLines(g, picture, frame, 0, row, 0, 4), chromaLines, g.chrom_width);
    prefetch(blockLines(g, picture, frame, 0, row, 0, 5), chromaLines, g.chrom_width);
  }
}

void reconstructRows(const FrameGeometry& g, const PictureCoding& picture, const PicturePlanes& prediction,
                     const PicturePlanes& reconstruction, const MacroblockInfo* mbInfo, int16_t* blocks,
                     const dsp::TransformKernels& kernels, const QuantMatrices& matrices, int32_t intraDcPrecision,
                     int32_t rowBegin, int32_t rowEnd) {
  forEachMacroblock(g, mbInfo, blocks, rowBegin, rowEnd,
                    [&](int32_t col, int32_t row, const MacroblockInfo& mb, int16_t* mbBlocks) {
                      const bool intra = (mb.mb_type & kMbIntra) != 0;
                      const dsp::QuantiserParams params{intra ? matrices.intra.data() : matrices.nonIntra.data(),
                                                        mb.mquant, intraDcPrecision, 2047};
                      bool coded[12] = {}, transformed[12] = {};
                      for (int32_t b = 0; b < g.block_count; ++b) {
                        coded[b] = blockCoded(g, mb, b);
                        if (!coded[b]) continue;
                        if (intra) {
                          kernels.inverseQuantiseIntra(mbBlocks + 64 * b, params);
                        } else {
                          kernels.inverseQuantiseNonIntra(mbBlocks + 64 * b, params);
                        }
                      }
                      // Inverse transforms of as many coded blocks at once as lie side by side.
                      if (coded[0] && coded[1] && coded[2] && coded[3]) {
                        kernels.inverseDctQuad(mbBlocks);
                        transformed[0] = transformed[1] = transformed[2] = transformed[3] = true;
                      }
                      for (int32_t b = 0; b < g.block_count; b += 2) {
                        if (transformed[b] || !coded[b] || !coded[b + 1]) continue;
                        kernels.inverseDctPair(mbBlocks + 64 * b);
                        transformed[b] = transformed[b + 1] = true;
                      }
                      for (int32_t b = 0; b < g.block_count; ++b) {
                        const BlockPlace place = blockPlace(g, picture, col, row, mb.dct_type, b);
                        const BlockLines pred = blockLines(prediction, place);
                        const BlockLines out = blockLines(reconstruction, place);
                        int16_t* block = mbBlocks + 64 * b;
                        if (coded[b]) {
                          if (!transformed[b]) kernels.inverseDct(block);
                          kernels.reconstructBlock(pred.first, pred.pitch, block, out.first, out.pitch);
                        } else {
                          for (int32_t j = 0; j < 8; ++j)
                            std::memcpy(out.first + j * out.pitch, pred.first + j * pred.pitch, 8);
                        }
                      }
                    });
}

}  // namespace quorlane
