#pragma once
// codePicture: the picture's headers, slices and macroblocks — quantisation, macroblock-type
// decisions, skipping and the variable-length coding of types, vectors, patterns and blocks.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/job/bit_writer.h"
#include "engine/job/diagnostic_sink.h"
#include "engine/job/encode_settings.h"
#include "engine/video/bit_buffer.h"
#include "engine/video/dsp/transform_kernels.h"
#include "engine/video/headers.h"
#include "engine/video/picture.h"
#include "engine/video/quantise.h"
#include "engine/video/ratecontrol.h"
#include "engine/video/rd_quantiser.h"
#include "engine/video/statistics.h"
#include "engine/video/vlc_tables.h"
#include "engine/video/worker_pool.h"

namespace quorlane {

// What the coder of one job works with; all of it outlives the coder.
struct CodingContext {
  BitWriter& out;
  HeaderWriter& headers;
  RateControl& rateControl;  // used in constant-bit-rate mode only
  const VideoSettings& video;
  const FrameGeometry& geometry;
  const QuantMatrices& matrices;
  const dsp::TransformKernels& kernels;
  EncodeStatistics& statistics;
  const DiagnosticSink& sink;
  bool verbose;
  const RunLevelCosts* rdCosts = nullptr;  // given: rate-distortion optimised quantisation
};

// The zig-zag or the alternate scan.
const dsp::ScanOrder& scanOrder(bool alternateScan);

// Bit-level writers of the macroblock layer, usable on their own; Out is BitWriter or BitBuffer.
template <class Out>
class MacroblockWriter {
 public:
  MacroblockWriter(Out& out, bool mpeg2Syntax) : out_(out), mpeg2_(mpeg2Syntax) {}

  void addressIncrement(int32_t increment);
  // The code of a run/level pair, then its sign, or the escape; length 0 when it cannot be coded.
  VlcCode coefficientCode(int32_t run, int32_t level, const CoefficientTable& table) const {
    const uint32_t packed = table.signedCode(run, level < 0 ? -level : level);
    if (packed == 0) return dsp::escapeCode(run, level, mpeg2_);
    return {packed >> 6 | (level < 0 ? 1u : 0u), static_cast<uint8_t>(packed & 63)};
  }
  // One motion vector component difference, wrapped into the range of its f_code.
  void motionComponent(int32_t delta, int32_t fCode, const DiagnosticSink& sink, bool verbose);
  // dct_dc_size and dc_dct_differential; false when out of range.
  bool dcDifference(int32_t difference, bool luminance);
  void code(VlcCode code) { out_.writeBits(code.bits, code.length); }

 private:
  Out& out_;
  bool mpeg2_;
};

// Codes gathered in a register and passed on to the stream 32 bits at a time; flush passes the rest.
template <class Out>
class CodeAccumulator {
 public:
  explicit CodeAccumulator(Out& out) : out_(out) {}
  // The low length bits of code, whose higher bits are 0 (length 0..32).
  void put(uint32_t code, int length) {
    bits_ = bits_ << length | code;
    count_ += length;
    if (count_ >= 32) {
      count_ -= 32;
      out_.writeBits(static_cast<uint32_t>(bits_ >> count_), 32);
    }
  }
  void flush() {
    out_.writeBits(static_cast<uint32_t>(bits_), count_);
    count_ = 0;
  }

 private:
  Out& out_;
  uint64_t bits_ = 0;  // the last count_ bits put, lowest (higher bits are stale)
  int count_ = 0;      // 0..31
};

// The macroblocks of a picture's rows in order, with the predictors that run from one macroblock to
// the next: one slice after another, or rows that continue a slice.
template <class Out>
class SliceCoder {
 public:
  // quantiser: the quantiser value the picture begins with; sink takes the coder's messages.
  SliceCoder(const CodingContext& context, Out& out, const DiagnosticSink& sink, const PictureCoding& picture,
             int32_t quantiser)
      : c_(context),
        out_(out),
        sink_(sink),
        picture_(picture),
        scan_(scanOrder(picture.alternate_scan != 0)),
        writer_(out, mpeg2()),
        prevMquant_(quantiser) {}

  // Quantises and codes the row (a new slice when slice is set). rowQuantiser: every
  // macroblock's quantiser at variable rates. False when a coefficient cannot be coded.
  bool codeRow(int32_t row, bool slice, int32_t rowQuantiser, MacroblockInfo* mbInfo, int16_t* blocks);

 private:
  bool mpeg2() const { return usesMpeg2Syntax(c_.video.target); }
  void sliceHeader(int32_t row);
  // Quantises one block: intra, true when a level reached 256; non-intra, true when a level is not 0.
  // chroma: a colour-difference block (the high-quality mode quantises it with a larger multiplier).
  bool quantiseBlock(int16_t* block, int32_t mquant, bool intra, bool chroma) const;
  // Quantises the macroblock's blocks; sets cbp and the pattern bit.
  void quantiseMacroblock(MacroblockInfo& mb, int16_t* blocks);
  bool skippable(const MacroblockInfo& mb, const MacroblockInfo& previous, int32_t col) const;
  bool writeMacroblock(MacroblockInfo& mb, const int16_t* blocks);
  void writeMotionVectors(const MacroblockInfo& mb, int s);
  bool writeIntraBlock(const int16_t* levels, int32_t block);
  bool writeNonIntraBlock(const int16_t* levels);
  // The lead code (length 0: none), the non-zero levels from scan position first on, each coded
  // with its run, then end_of_block. False (with a message) when a pair cannot be coded.
  bool writeRunLevels(const int16_t* levels, int32_t first, const CoefficientTable& table, VlcCode lead);
  void resetVectorPredictors() { pmv_ = {}; }
  void resetDcPredictors() { dcPredictor_ = {}; }

  const CodingContext& c_;
  Out& out_;
  const DiagnosticSink& sink_;
  const PictureCoding& picture_;
  const dsp::ScanOrder& scan_;  // of the picture's scan
  MacroblockWriter<Out> writer_;
  int32_t prevMquant_;
  std::array<int32_t, 3> dcPredictor_{};
  std::array<std::array<std::array<int32_t, 2>, 2>, 2> pmv_{};  // [first/second][forward/backward][h/v]
  int32_t addressIncrement_ = 1;
};

class PictureCoder {
 public:
  explicit PictureCoder(const CodingContext& context);
  ~PictureCoder();

  // Codes one picture. rowQuantisers are the quantiser_scale_codes of variable-rate coding;
  // source is the picture's source frame (spatial activity); frameNumber names it in messages.
  // Leaves the quantised levels in blocks. False when a coefficient cannot be coded. When given,
  // rowsReady tells when a macroblock row's decisions and coefficients are there to be coded, and
  // rowsCoded learns of every row whose records and levels are final.
  bool codePicture(const PictureCoding& picture, const RowQuantisers& rowQuantisers, const PicturePlanes& source,
                   MacroblockInfo* mbInfo, int16_t* blocks, int32_t frameNumber, const RowProgress* rowsReady = nullptr,
                   RowProgress* rowsCoded = nullptr);

  // At variable rates with a slice per row, nothing runs from one row to the next but the bits:
  // the rows may be coded at once, each into a buffer of its own, and joined in order.
  bool rowsIndependent() const;
  // Of a picture coded row by row: its headers (at once), then codeRow for every row, from any
  // threads, each row once, then finishPicture, which joins the rows (and their messages) and is
  // false when a row could not be coded.
  void beginPicture(const PictureCoding& picture, const RowQuantisers& rowQuantisers, const PicturePlanes& source,
                    MacroblockInfo* mbInfo, int32_t frameNumber);
  bool codeRow(const PictureCoding& picture, int32_t row, MacroblockInfo* mbInfo, int16_t* blocks);
  bool finishPicture(const PictureCoding& picture);

 private:
  struct RowOutput;

  bool mpeg2() const { return usesMpeg2Syntax(c_.video.target); }
  bool slicePerRow() const { return c_.video.sliceEveryRow != 0 || mpeg2(); }
  // The picture's headers; returns the quantiser value it begins with.
  int32_t pictureStart(const PictureCoding& picture, const RowQuantisers& rowQuantisers, const PicturePlanes& source,
                       MacroblockInfo* mbInfo, int32_t frameNumber);
  // A row's quantiser value at variable rates.
  int32_t rowQuantiser(const PictureCoding& picture, int32_t row) const;
  void pictureEnd(const PictureCoding& picture);

  const CodingContext& c_;
  RowQuantisers rowQuantisers_;                   // of the picture being coded
  std::vector<std::unique_ptr<RowOutput>> rows_;  // its rows' bits and messages
};

}  // namespace quorlane
