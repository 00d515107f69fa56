/*
 * Works out the frame and macroblock sizes from the sequence settings and allocates the
 * zero-filled planes and per-macroblock arrays the encoder codes into. The sizes from
 * computeGeometry drive every allocation and copy here, so a copyFrom only works between buffers
 * allocated with the same geometry.
 */
#include "engine/video/encoder_state.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quorlane {

FrameGeometry computeGeometry(const VideoSettings& video, int32_t horizontalSize, int32_t verticalSize) {
  FrameGeometry g;
  g.horizontal_size = horizontalSize;
  g.vertical_size = verticalSize;
  g.chroma_format = video.chroma_format;
  g.mb_width = (horizontalSize + 15) / 16;
  // Interlaced heights round to a multiple of 32 so each field holds whole macroblock rows: 486
  // lines give (486+31)/32 = 16, so 32 rows, where progressive rounding gives 31.
  g.mb_height = video.progressive_sequence ? (verticalSize + 15) / 16 : 2 * ((verticalSize + 31) / 32);
  const bool fields = video.fieldPictures != 0;
  g.mb_height2 = fields ? g.mb_height / 2 : g.mb_height;
  g.width = 16 * g.mb_width;
  g.height = 16 * g.mb_height;
  // Chroma format 1 halves both chroma dimensions, 2 halves the width only, and 3 keeps full size.
  g.chrom_width = g.chroma_format == 3 ? g.width : g.width / 2;
  g.chrom_height = g.chroma_format == 1 ? g.height / 2 : g.height;
  g.width2 = fields ? 2 * g.width : g.width;
  g.chrom_width2 = fields ? 2 * g.chrom_width : g.chrom_width;
  g.height2 = fields ? g.height / 2 : g.height;
  // Four luma blocks plus two, four or eight chroma blocks per macroblock.
  g.block_count = g.chroma_format == 1 ? 6 : (g.chroma_format == 2 ? 8 : 12);
  return g;
}

bool FrameStore::allocate(const FrameGeometry& g) {
  const size_t luma = static_cast<size_t>(g.width) * g.height;
  const size_t chroma = static_cast<size_t>(g.chrom_width) * g.chrom_height;
  // A single allocation holds Y, then Cb, then Cr, which lets copyFrom move all three planes with
  // one memcpy.
  if (!allocateZeroed(memory_, luma + 2 * chroma)) return false;
  planes_.y = memory_.data();
  planes_.cb = planes_.y + luma;
  planes_.cr = planes_.cb + chroma;
  return true;
}

void FrameStore::copyFrom(const FrameStore& other, const FrameGeometry& g) {
  const size_t size = static_cast<size_t>(g.width) * g.height + 2 * static_cast<size_t>(g.chrom_width) * g.chrom_height;
  std::memcpy(memory_.data(), other.memory_.data(), size);
}

bool PictureBuffers::allocate(const FrameGeometry& g, const DiagnosticSink& sink) {
  static constexpr const char* kFrameMessages[kFrameRoleCount] = {
      "Cannot allocate memory for new ref frame.", "Cannot allocate memory for old ref frame.",
      "Cannot allocate memory for aux frame.",     "Cannot allocate memory for new org frame.",
      "Cannot allocate memory for old org frame.", "Cannot allocate memory for aux org frame.",
      "Cannot allocate memory for pred frame.",
  };
  // Stops at the first role that fails; roles allocated before it stay allocated.
  for (int role = 0; role < kFrameRoleCount; ++role) {
    if (!frames[role].allocate(g)) {
      sink.post(kFrameMessages[role]);
      return false;
    }
  }
  const size_t macroblocks = static_cast<size_t>(g.mb_width) * g.mb_height2;
  try {
    mbInfo.assign(macroblocks, MacroblockInfo{});
  } catch (const std::bad_alloc&) {
    sink.post("Cannot allocate memory for mb info.");
    return false;
  }
  // 64 coefficients per 8x8 block, for each block of each macroblock of one picture, which is half
  // the rows under field pictures.
  if (!allocateZeroed(blocks, macroblocks * g.block_count * 64)) {
    sink.post("Cannot allocate memory for blocks.");
    return false;
  }
  return true;
}

void PictureBuffers::copyFrom(const PictureBuffers& other, const FrameGeometry& g,
                              std::initializer_list<FrameRole> roles) {
  for (const FrameRole role : roles) frames[role].copyFrom(other.frames[role], g);
  // Copies as many entries as other holds, so this mbInfo must be at least that long.
  std::copy(other.mbInfo.begin(), other.mbInfo.end(), mbInfo.begin());
}

}  // namespace quorlane
