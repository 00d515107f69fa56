#include "engine/video/mbcoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/video/vlc_tables.h"

namespace quorlane {
namespace {

bool patternBit(int32_t cbp, int32_t blockCount, int32_t block) { return (cbp >> (blockCount - 1 - block)) & 1; }

// The first count codes: into a buffer at once, to a stream through an accumulator.
void writeCodes(BitBuffer& out, const dsp::RunLevelCodes& codes, int32_t count) {
  out.writeCodes(codes.bits.data(), codes.lengths.data(), count);
}
void writeCodes(BitWriter& out, const dsp::RunLevelCodes& codes, int32_t count) {
  CodeAccumulator<BitWriter> accumulator(out);
  for (size_t k = 0; k < static_cast<size_t>(count); ++k) accumulator.put(codes.bits[k], static_cast<int>(codes.lengths[k]));
  accumulator.flush();
}

// Bits needed for a magnitude (dct_dc_size).
int32_t sizeOf(int32_t magnitude) { return magnitude > 0 ? 32 - __builtin_clz(static_cast<uint32_t>(magnitude)) : 0; }

}  // namespace

const dsp::ScanOrder& scanOrder(bool alternateScan) {
  static const dsp::ScanOrder zigZag(kZigZagScan), alternate(kAlternateScan);
  return alternateScan ? alternate : zigZag;
}

// ---- MacroblockWriter ----

template <class Out>
void MacroblockWriter<Out>::addressIncrement(int32_t increment) {
  while (increment > 33) {
    code(kMacroblockEscape);
    increment -= 33;
  }
  code(kMacroblockAddressIncrement[increment]);
}

template <class Out>
void MacroblockWriter<Out>::motionComponent(int32_t delta, int32_t fCode, const DiagnosticSink& sink, bool verbose) {
  const int32_t rSize = fCode - 1;
  const int32_t f = 1 << rSize;
  if (delta > 16 * f - 1) delta -= 32 * f;
  if (delta < -16 * f) delta += 32 * f;
  if (delta > 16 * f - 1 || delta < -16 * f) {
    if (verbose) sink.post("Invalid motion vector.");
    delta = std::clamp(delta, -16 * f, 16 * f - 1);
  }
  if (delta == 0) {
    code(kMotionCode[0]);
    return;
  }
  const int32_t magnitude = std::abs(delta) + f - 1;
  code(kMotionCode[magnitude >> rSize]);
  out_.writeBit(delta < 0 ? 1 : 0);
  if (rSize > 0) out_.writeBits(static_cast<uint32_t>(magnitude & (f - 1)), rSize);
}

template <class Out>
bool MacroblockWriter<Out>::dcDifference(int32_t difference, bool luminance) {
  const int32_t magnitude = std::abs(difference);
  if (magnitude >= (mpeg2_ ? 2048 : 256)) return false;
  const int32_t size = sizeOf(magnitude);
  code(luminance ? kDcSizeLuminance[size] : kDcSizeChrominance[size]);
  if (size > 0) {
    const int32_t value = difference > 0 ? difference : difference + (1 << size) - 1;
    out_.writeBits(static_cast<uint32_t>(value), size);
  }
  return true;
}

template class MacroblockWriter<BitWriter>;
template class MacroblockWriter<BitBuffer>;

// ---- SliceCoder ----

template <class Out>
void SliceCoder<Out>::sliceHeader(int32_t row) {
  Out& out = out_;
  out.padToByte();
  if (mpeg2() && c_.geometry.vertical_size > 2800) {
    out.writeBits(kSliceStartCodeBase + (static_cast<uint32_t>(row) & 127), 32);
    out.writeBits(static_cast<uint32_t>(row) >> 7, 3);
  } else {
    out.writeBits(kSliceStartCodeBase + static_cast<uint32_t>(row), 32);
  }
  out.writeBits(static_cast<uint32_t>(quantiserCodeOfValue(prevMquant_, picture_.q_scale_type)), 5);
  out.writeBits(0, 1);  // extra_bit_slice
  resetDcPredictors();
  resetVectorPredictors();
  addressIncrement_ = 1;
}

template <class Out>
bool SliceCoder<Out>::quantiseBlock(int16_t* block, int32_t mquant, bool intra, bool chroma) const {
  const PictureCoding& picture = picture_;
  const int32_t levelLimit = mpeg2() ? 2047 : 255;
  const QuantMatrices& m = c_.matrices;
  const int32_t dcPrecision = c_.video.intra_dc_precision;
  if (c_.rdCosts == nullptr) {
    const dsp::QuantiserParams params{intra ? m.intra.data() : m.nonIntra.data(), mquant, intra ? dcPrecision : 0,
                                      levelLimit};
    return intra ? c_.kernels.quantiseIntra(block, params) : c_.kernels.quantiseNonIntra(block, params);
  }
  const RunLevelCosts& costs = *c_.rdCosts;
  RdQuantiserParams params;
  params.matrix = intra ? m.intra.data() : m.nonIntra.data();
  params.mquant = mquant;
  params.levelLimit = levelLimit;
  params.mpeg1 = !mpeg2();
  params.scan = picture.alternate_scan ? &kAlternateScan : &kZigZagScan;
  params.bits = !intra ? &costs.nonIntra : (picture.intra_vlc_format ? &costs.intraOne : &costs.intraZero);
  // Bits of B pictures, which nothing refers to, buy less: their multiplier is TM5's B weight higher.
  constexpr double kBLambdaRatio = 1.4;
  // A chroma sample's error counts half a luma sample's, as the eye sees colour detail less sharply
  // (coarser chroma steps, like JPEG's example tables).
  constexpr double kChromaLambdaRatio = 2.0;
  params.lambda = rdLambda(mquant) * (picture.pict_type == kPictureB ? kBLambdaRatio : 1.0) *
                  (chroma ? kChromaLambdaRatio : 1.0);
  return intra ? rdQuantiseIntra(block, params, dcPrecision) : rdQuantiseNonIntra(block, params);
}

template <class Out>
void SliceCoder<Out>::quantiseMacroblock(MacroblockInfo& mb, int16_t* blocks) {
  const PictureCoding& picture = picture_;
  const FrameGeometry& g = c_.geometry;
  if (!(mb.mb_type & kMbIntra)) {
    mb.cbp = 0;
    for (int32_t b = 0; b < g.block_count; ++b) {
      if (quantiseBlock(blocks + 64 * b, mb.mquant, false, b >= 4)) mb.cbp |= 1 << (g.block_count - 1 - b);
    }
    if (mb.cbp) mb.mb_type |= kMbPattern;
    return;
  }
  const size_t count = static_cast<size_t>(g.block_count) * 64;
  const bool retryAllowed = c_.video.constantBitRate != 0;
  std::array<int16_t, 12 * 64> retryCopy;
  if (retryAllowed) std::memcpy(retryCopy.data(), blocks, count * sizeof(int16_t));
  const int32_t retryLimit = c_.matrices.intra[31];
  for (;;) {
    bool large = false;
    for (int32_t b = 0; b < g.block_count; ++b) large |= quantiseBlock(blocks + 64 * b, mb.mquant, true, b >= 4);
    if (!large || !retryAllowed || mb.mquant >= retryLimit) break;
    mb.mquant = nextLargerQuantiser(mb.mquant, picture.q_scale_type);
    std::memcpy(blocks, retryCopy.data(), count * sizeof(int16_t));
  }
  mb.cbp = (1 << g.block_count) - 1;
}

template <class Out>
bool SliceCoder<Out>::skippable(const MacroblockInfo& mb, const MacroblockInfo& previous, int32_t col) const {
  const PictureCoding& picture = picture_;
  if (col == 0 || col == c_.geometry.mb_width - 1 || mb.cbp != 0) return false;
  if (picture.pict_type == kPictureP) return !(mb.mb_type & kMbForward);
  if (picture.pict_type != kPictureB) return false;
  const int32_t directions = kMbForward | kMbBackward;
  if ((mb.mb_type & directions) != (previous.mb_type & directions) || (mb.mb_type & kMbIntra)) return false;
  // Decoders repeat the previous macroblock's motion type: both must be the one a skip implies.
  const bool framePicture = picture.pict_struct == kFramePicture;
  const int32_t skipMotion = framePicture ? kMotionFrame : kMotionField;
  if (mb.motion_type != skipMotion || previous.motion_type != skipMotion) return false;
  for (int s = 0; s < 2; ++s) {
    if (!(mb.mb_type & (s == 0 ? kMbForward : kMbBackward))) continue;
    if (mb.MV[0][s][0] != pmv_[0][s][0] || mb.MV[0][s][1] != pmv_[0][s][1]) return false;
    if (!framePicture && mb.mv_field_sel[0][s] != (picture.pict_struct == kBottomField ? 1 : 0)) return false;
  }
  return true;
}

template <class Out>
void SliceCoder<Out>::writeMotionVectors(const MacroblockInfo& mb, int s) {
  const PictureCoding& picture = picture_;
  const int32_t hCode = picture.f_code[s][0];
  const int32_t vCode = picture.f_code[s][1];
  auto component = [&](int32_t delta, int32_t fCode) { writer_.motionComponent(delta, fCode, sink_, c_.verbose); };
  auto& pmv = pmv_;
  const bool framePicture = picture.pict_struct == kFramePicture;
  if (framePicture && mb.motion_type == kMotionField) {
    // Vertical components in field lines against predictors kept in frame lines.
    for (int r = 0; r < 2; ++r) {
      out_.writeBit(static_cast<uint32_t>(mb.mv_field_sel[r][s]));
      component(mb.MV[r][s][0] - pmv[r][s][0], hCode);
      component(mb.MV[r][s][1] - (pmv[r][s][1] >> 1), vCode);
      pmv[r][s][0] = mb.MV[r][s][0];
      pmv[r][s][1] = mb.MV[r][s][1] * 2;
    }
    return;
  }
  if (mb.motion_type == kMotionDualPrime) {
    const int32_t vertical = framePicture ? pmv[0][s][1] >> 1 : pmv[0][s][1];
    component(mb.MV[0][s][0] - pmv[0][s][0], hCode);
    writer_.code(dmvectorCode(mb.dmvector[0]));
    component(mb.MV[0][s][1] - vertical, vCode);
    writer_.code(dmvectorCode(mb.dmvector[1]));
    pmv[0][s][0] = pmv[1][s][0] = mb.MV[0][s][0];
    pmv[0][s][1] = pmv[1][s][1] = framePicture ? mb.MV[0][s][1] * 2 : mb.MV[0][s][1];
    return;
  }
  if (!framePicture && mb.motion_type == kMotion16x8) {
    for (int r = 0; r < 2; ++r) {
      out_.writeBit(static_cast<uint32_t>(mb.mv_field_sel[r][s]));
      component(mb.MV[r][s][0] - pmv[r][s][0], hCode);
      component(mb.MV[r][s][1] - pmv[r][s][1], vCode);
      pmv[r][s][0] = mb.MV[r][s][0];
      pmv[r][s][1] = mb.MV[r][s][1];
    }
    return;
  }
  // Frame motion in frame pictures, field motion in field pictures: one vector.
  if (!framePicture) out_.writeBit(static_cast<uint32_t>(mb.mv_field_sel[0][s]));
  component(mb.MV[0][s][0] - pmv[0][s][0], hCode);
  component(mb.MV[0][s][1] - pmv[0][s][1], vCode);
  pmv[0][s][0] = pmv[1][s][0] = mb.MV[0][s][0];
  pmv[0][s][1] = pmv[1][s][1] = mb.MV[0][s][1];
}

template <class Out>
bool SliceCoder<Out>::writeIntraBlock(const int16_t* levels, int32_t block) {
  const PictureCoding& picture = picture_;
  const int component = block < 4 ? 0 : (block & 1) ? 2 : 1;
  const int32_t difference = levels[0] - dcPredictor_[component];
  dcPredictor_[component] = levels[0];
  if (!writer_.dcDifference(difference, component == 0)) {
    sink_.format("DC value out of range (%d)\n", difference);
    return false;
  }
  const CoefficientTable& table = picture.intra_vlc_format ? coefficientTableOne() : coefficientTableZero();
  return writeRunLevels(levels, 1, table, VlcCode{});
}

template <class Out>
bool SliceCoder<Out>::writeNonIntraBlock(const int16_t* levels) {
  const int32_t first = levels[0];
  if (first == 1 || first == -1) {
    // The first coefficient with run 0 and magnitude 1: "1s" (scan position 0 is the DC term in both scans).
    const VlcCode lead = {kFirstCoefficientOne.bits << 1 | (first < 0 ? 1u : 0u),
                          static_cast<uint8_t>(kFirstCoefficientOne.length + 1)};
    return writeRunLevels(levels, 1, coefficientTableZero(), lead);
  }
  return writeRunLevels(levels, 0, coefficientTableZero(), VlcCode{});
}

template <class Out>
bool SliceCoder<Out>::writeRunLevels(const int16_t* levels, int32_t first, const CoefficientTable& table,
                                     VlcCode lead) {
  dsp::RunLevelCodes codes;
  const int32_t count = c_.kernels.runLevelCodes(levels, scan_, first, table, mpeg2(), codes);
  out_.writeBits(lead.bits, lead.length);
  writeCodes(out_, codes, count < 0 ? -1 - count : count);
  if (count < 0) {
    // The pair that could not be coded follows the coded ones.
    uint64_t positions = c_.kernels.nonZeroInScanOrder(levels, scan_) & ~uint64_t{0} << first;
    int32_t previous = first - 1;
    for (int32_t k = 0; k < -1 - count; ++k) {
      previous = __builtin_ctzll(positions);
      positions &= positions - 1;
    }
    const int32_t i = __builtin_ctzll(positions);
    sink_.format("AC value out of range (run=%d, signed_level=%d)\n", i - previous - 1,
                 levels[scan_.positions[static_cast<size_t>(i)]]);
    return false;
  }
  const VlcCode endOfBlock = table.endOfBlock();
  out_.writeBits(endOfBlock.bits, endOfBlock.length);
  return true;
}

template <class Out>
bool SliceCoder<Out>::writeMacroblock(MacroblockInfo& mb, const int16_t* blocks) {
  const PictureCoding& picture = picture_;
  const FrameGeometry& g = c_.geometry;
  const bool framePicture = picture.pict_struct == kFramePicture;
  writer_.addressIncrement(addressIncrement_);
  writer_.code(macroblockTypeCode(picture.pict_type, mb.mb_type));
  if ((mb.mb_type & (kMbForward | kMbBackward)) && !picture.frame_pred_frame_dct)
    out_.writeBits(static_cast<uint32_t>(mb.motion_type), 2);
  if (framePicture && mb.cbp && !picture.frame_pred_frame_dct) out_.writeBit(static_cast<uint32_t>(mb.dct_type));
  if (mb.mb_type & kMbQuant) {
    out_.writeBits(static_cast<uint32_t>(quantiserCodeOfValue(mb.mquant, picture.q_scale_type)), 5);
    prevMquant_ = mb.mquant;
  }
  if (mb.mb_type & kMbForward) writeMotionVectors(mb, 0);
  if (mb.mb_type & kMbBackward) writeMotionVectors(mb, 1);
  if (mb.mb_type & kMbPattern) {
    const int32_t extra = g.block_count - 6;
    writer_.code(kCodedBlockPattern[mb.cbp >> extra]);
    if (extra > 0) out_.writeBits(static_cast<uint32_t>(mb.cbp) & ((1u << extra) - 1), extra);
  }
  const bool intra = (mb.mb_type & kMbIntra) != 0;
  for (int32_t b = 0; b < g.block_count; ++b) {
    if (!patternBit(mb.cbp, g.block_count, b)) continue;
    const int16_t* levels = blocks + 64 * b;
    if (!(intra ? writeIntraBlock(levels, b) : writeNonIntraBlock(levels))) return false;
  }
  addressIncrement_ = 1;
  return true;
}

template <class Out>
bool SliceCoder<Out>::codeRow(int32_t row, bool slice, int32_t rowQuantiser, MacroblockInfo* mbInfo,
                              int16_t* blocks) {
  const PictureCoding& picture = picture_;
  const FrameGeometry& g = c_.geometry;
  // Rate control sees the stream's bit count: constant rates code into the stream itself.
  const bool constantRate = c_.video.constantBitRate != 0;
  RateControl& rc = c_.rateControl;
  const bool framePicture = picture.pict_struct == kFramePicture;
  // A slice header sets the row's quantiser.
  if (!constantRate && slice) prevMquant_ = rowQuantiser;
  for (int32_t col = 0; col < g.mb_width; ++col) {
    const int32_t j = row * g.mb_width + col;
    MacroblockInfo& mb = mbInfo[j];
    int16_t* mbBlocks = blocks + static_cast<size_t>(j) * g.block_count * 64;
    if (col == 0 && slice) sliceHeader(row);

    mb.mb_type &= kMbIntra | kMbForward | kMbBackward;
    mb.mquant =
        constantRate ? rc.macroblockQuantiser(j, mb, out_.bitCount(), picture.q_scale_type) : rowQuantiser;
    quantiseMacroblock(mb, mbBlocks);
    if (constantRate) rc.macroblockCoded(mb.mquant);
    if (mb.cbp && mb.mquant != prevMquant_) mb.mb_type |= kMbQuant;

    if (skippable(mb, col > 0 ? mbInfo[j - 1] : mb, col)) {
      mb.skipped = 1;
      ++addressIncrement_;
      if (picture.pict_type == kPictureP) {
        resetDcPredictors();
        resetVectorPredictors();
      }
      continue;
    }
    mb.skipped = 0;
    const bool noMotionP = picture.pict_type == kPictureP && !(mb.mb_type & (kMbForward | kMbIntra));
    if (noMotionP && mb.cbp == 0) {
      // Coded as forward prediction with a zero vector from the same parity.
      mb.mb_type |= kMbForward;
      mb.motion_type = framePicture ? kMotionFrame : kMotionField;
      mb.mv_field_sel[0][0] = picture.pict_struct == kBottomField ? 1 : 0;
      std::memset(mb.MV, 0, sizeof mb.MV);
    }
    if (!writeMacroblock(mb, mbBlocks)) return false;
    if (!(mb.mb_type & kMbIntra)) resetDcPredictors();
    if ((mb.mb_type & kMbIntra) || (picture.pict_type == kPictureP && !(mb.mb_type & kMbForward)))
      resetVectorPredictors();
  }
  return true;
}

template class SliceCoder<BitWriter>;
template class SliceCoder<BitBuffer>;

// ---- PictureCoder ----

// A row coded on its own: its bits, and the messages its coding gave, for the join.
struct PictureCoder::RowOutput {
  RowOutput() : sink(&RowOutput::keep, reinterpret_cast<intptr_t>(this)) {}
  static void keep(intptr_t self, const char* text) { reinterpret_cast<RowOutput*>(self)->messages.emplace_back(text); }

  BitBuffer bits;
  std::vector<std::string> messages;
  DiagnosticSink sink;
  bool coded = false;
};

PictureCoder::PictureCoder(const CodingContext& context) : c_(context) {}
PictureCoder::~PictureCoder() = default;

int32_t PictureCoder::pictureStart(const PictureCoding& picture, const RowQuantisers& rowQuantisers,
                                   const PicturePlanes& source, MacroblockInfo* mbInfo, int32_t frameNumber) {
  const VideoSettings& v = c_.video;
  const bool constantRate = v.constantBitRate != 0;
  RateControl& rc = c_.rateControl;
  rowQuantisers_ = rowQuantisers;
  if (constantRate) rc.pictureStart(picture, c_.out.bitCount(), source, mbInfo);
  const int32_t quantiser =
      constantRate ? rc.firstMacroblockQuantiser(picture.q_scale_type) : rowQuantiser(picture, 0);
  c_.headers.pictureStartCode();
  int32_t vbvDelay = 0xFFFF;
  if (constantRate) {
    const int32_t computed = rc.vbvStep(picture, c_.out.bitCount(), frameNumber);
    if (!v.fixedVbvDelay) vbvDelay = computed;
  }
  c_.headers.pictureHeaderFields(picture, vbvDelay);
  c_.headers.pictureExtensions(picture);
  return quantiser;
}

int32_t PictureCoder::rowQuantiser(const PictureCoding& picture, int32_t row) const {
  return quantiserValueOfCode(rowQuantisers_.codeOfRow(row), picture.q_scale_type);
}

void PictureCoder::pictureEnd(const PictureCoding& picture) {
  const VideoSettings& v = c_.video;
  if (v.constantBitRate != 0) c_.rateControl.pictureEnd(picture, c_.out);
  if (picture.pict_struct == kFramePicture || picture.secondField)
    c_.statistics.frameEnded(c_.out.bitCount(), windowLengthOf(v.frame_rate_code, v.frameRate));
}

bool PictureCoder::codePicture(const PictureCoding& picture, const RowQuantisers& rowQuantisers,
                               const PicturePlanes& source, MacroblockInfo* mbInfo, int16_t* blocks,
                               int32_t frameNumber, const RowProgress* rowsReady, RowProgress* rowsCoded) {
  SliceCoder<BitWriter> coder(c_, c_.out, c_.sink, picture,
                              pictureStart(picture, rowQuantisers, source, mbInfo, frameNumber));
  for (int32_t row = 0; row < c_.geometry.mb_height2; ++row) {
    if (rowsReady != nullptr && !rowsReady->await(row)) return false;
    if (!coder.codeRow(row, row == 0 || slicePerRow(), rowQuantiser(picture, row), mbInfo, blocks)) return false;
    if (rowsCoded != nullptr) rowsCoded->finish(row);
  }
  pictureEnd(picture);
  return true;
}

bool PictureCoder::rowsIndependent() const { return c_.video.constantBitRate == 0 && slicePerRow(); }

void PictureCoder::beginPicture(const PictureCoding& picture, const RowQuantisers& rowQuantisers,
                                const PicturePlanes& source, MacroblockInfo* mbInfo, int32_t frameNumber) {
  pictureStart(picture, rowQuantisers, source, mbInfo, frameNumber);
  const auto rows = static_cast<size_t>(c_.geometry.mb_height2);
  while (rows_.size() < rows) rows_.push_back(std::make_unique<RowOutput>());
  for (size_t row = 0; row < rows; ++row) {
    rows_[row]->bits.clear();
    rows_[row]->messages.clear();
    rows_[row]->coded = false;
  }
}

bool PictureCoder::codeRow(const PictureCoding& picture, int32_t row, MacroblockInfo* mbInfo, int16_t* blocks) {
  RowOutput& output = *rows_[static_cast<size_t>(row)];
  const DiagnosticSink& sink = c_.sink.wanted() ? output.sink : DiagnosticSink::discard();
  const int32_t quantiser = rowQuantiser(picture, row);
  SliceCoder<BitBuffer> coder(c_, output.bits, sink, picture, quantiser);
  output.coded = coder.codeRow(row, true, quantiser, mbInfo, blocks);
  return output.coded;
}

bool PictureCoder::finishPicture(const PictureCoding& picture) {
  for (int32_t row = 0; row < c_.geometry.mb_height2; ++row) {
    const RowOutput& output = *rows_[static_cast<size_t>(row)];
    for (const std::string& message : output.messages) c_.sink.post(message);
    if (!output.coded) return false;
    // Each slice begins on a byte boundary.
    c_.out.padToByte();
    output.bits.appendTo(c_.out);
  }
  pictureEnd(picture);
  return true;
}

}  // namespace quorlane
