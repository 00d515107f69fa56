#pragma once
// Kernels of the prediction, transform and quantisation steps, chosen once per job. The plain versions are
// the reference: every other variant gives identical results on the domains stated here, and
// the tests hold them to it.
#include <array>
#include <cstdint>

#include "engine/video/dsp/kernel_level.h"
#include "engine/video/vlc_tables.h"

namespace quorlane::dsp {

// Quantiser of one block: W the matrix entries (raster order, 1..255), mquant the quantiser_scale
// value (1..112).
struct QuantiserParams {
  const uint8_t* matrix = nullptr;
  int32_t mquant = 2;
  int32_t intraDcPrecision = 0;  // intra only: 0..3 = 8..11 bits
  int32_t levelLimit = 2047;     // 2047 for MPEG-2 syntax, 255 for MPEG-1
};

// A scan (scan[i]: the raster position of the i-th coefficient) in the forms the kernels use.
struct ScanOrder {
  explicit ScanOrder(const std::array<uint8_t, 64>& scan);

  std::array<uint16_t, 64> positions{};  // scan[i]
  // The bits of raster positions 4n .. 4n + 3 (nibble n of a raster mask) moved to their scan positions.
  std::array<std::array<uint64_t, 16>, 16> nibbleToScan{};
};

// Variable-length codes of a block's run/level pairs, in scan order: code k in the low lengths[k]
// bits of bits[k].
struct RunLevelCodes {
  std::array<uint32_t, 64> bits;
  std::array<uint32_t, 64> lengths;
};

// Block layout everywhere: 64 signed 16-bit values in raster order.
struct TransformKernels {
  // Orthonormal 2-D DCT in place (DC = 8 x mean) of samples -255..255.
  void (*forwardDct)(int16_t* block);
  // The forward DCTs of two differences of 8 x 8 samples, source - prediction (as blockDifference
  // gives them), into blocks and blocks + 64: both blocks lie in planes of the same line pitches.
  void (*differenceDctPair)(const uint8_t* const sources[2], int32_t sourcePitch, const uint8_t* const predictions[2],
                            int32_t predictionPitch, int16_t* blocks);
  // The same for four blocks, into blocks .. blocks + 192.
  void (*differenceDctQuad)(const uint8_t* const sources[4], int32_t sourcePitch, const uint8_t* const predictions[4],
                            int32_t predictionPitch, int16_t* blocks);
  // Inverse DCT in place of coefficients -2048..2047; results clamped to -256..255.
  void (*inverseDct)(int16_t* block);
  // inverseDct of blocks and blocks + 64; of the four blocks from blocks on.
  void (*inverseDctPair)(int16_t* blocks);
  void (*inverseDctQuad)(int16_t* blocks);
  // Intra levels in place; returns true when an AC level reached 256 or more (before limiting).
  bool (*quantiseIntra)(int16_t* block, const QuantiserParams& params);
  // Non-intra levels in place; returns true when any level is not zero.
  bool (*quantiseNonIntra)(int16_t* block, const QuantiserParams& params);
  // Coefficients from levels (-2047..2047) in place, with the mismatch control (MPEG-2) or the
  // oddification (MPEG-1) of the syntax.
  void (*inverseQuantiseIntra)(int16_t* block, const QuantiserParams& params);
  void (*inverseQuantiseNonIntra)(int16_t* block, const QuantiserParams& params);
  // block = source - prediction over 8 x 8 samples (each with its own line pitch).
  void (*blockDifference)(const uint8_t* source, int32_t sourcePitch, const uint8_t* prediction,
                          int32_t predictionPitch, int16_t* block);
  // Bit i set when block[order.positions[i]] is not zero: the non-zero levels in scan order.
  uint64_t (*nonZeroInScanOrder)(const int16_t* block, const ScanOrder& order);
  // The codes of the non-zero levels from scan position first (0 or 1) on, each with its run since
  // the level before (the first since scan position first - 1): the table's code and sign, or the
  // escape of the syntax. Returns their count; -1 - k when the k-th level lies beyond the syntax
  // (codes 0 .. k - 1 are there).
  int32_t (*runLevelCodes)(const int16_t* block, const ScanOrder& order, int32_t first, const CoefficientTable& table,
                           bool mpeg2Syntax, RunLevelCodes& codes);
  // out = prediction + residual (-256..255) clamped to 0..255, over 8 x 8 samples.
  void (*reconstructBlock)(const uint8_t* prediction, int32_t predictionPitch, const int16_t* residual, uint8_t* out,
                           int32_t outPitch);
  // A w x h prediction (w 8 or 16) from ref, whose samples are taken as they are or, with the
  // half-sample flags xh and yh, as (a + b + 1) >> 1 of neighbours across or down, or
  // (a + b + c + d + 2) >> 2 of four; written to dst, or with average as (dst + p + 1) >> 1.
  // It reads w + xh samples of h + yh lines of ref.
  void (*predictBlock)(const uint8_t* ref, int32_t refPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h,
                       bool xh, bool yh, bool average);
};

// The plain integer kernels (the reference of every variant).
TransformKernels plainTransformKernels(bool mpeg2Syntax);
// The kernels of a job at an instruction-set level; referenceKernels selects the floating-point
// forward DCT whatever the level.
TransformKernels selectTransformKernels(KernelLevel level, bool referenceKernels, bool mpeg2Syntax);

// The individual plain kernels, for the tests and the variants.
void forwardDctInteger(int16_t* block);
void forwardDctFloat(int16_t* block);
void inverseDctChenWang(int16_t* block);
void inverseDctPairPlain(int16_t* blocks);
void inverseDctQuadPlain(int16_t* blocks);
bool quantiseIntraPlain(int16_t* block, const QuantiserParams& params);
bool quantiseNonIntraPlain(int16_t* block, const QuantiserParams& params);
void inverseQuantiseIntraMpeg2(int16_t* block, const QuantiserParams& params);
void inverseQuantiseNonIntraMpeg2(int16_t* block, const QuantiserParams& params);
void inverseQuantiseIntraMpeg1(int16_t* block, const QuantiserParams& params);
void inverseQuantiseNonIntraMpeg1(int16_t* block, const QuantiserParams& params);
void differenceDctPairPlain(const uint8_t* const sources[2], int32_t sourcePitch, const uint8_t* const predictions[2],
                            int32_t predictionPitch, int16_t* blocks);
void differenceDctQuadPlain(const uint8_t* const sources[4], int32_t sourcePitch, const uint8_t* const predictions[4],
                            int32_t predictionPitch, int16_t* blocks);
void blockDifferencePlain(const uint8_t* source, int32_t sourcePitch, const uint8_t* prediction,
                          int32_t predictionPitch, int16_t* block);
void reconstructBlockPlain(const uint8_t* prediction, int32_t predictionPitch, const int16_t* residual, uint8_t* out,
                           int32_t outPitch);
uint64_t nonZeroInScanOrderPlain(const int16_t* block, const ScanOrder& order);
int32_t runLevelCodesPlain(const int16_t* block, const ScanOrder& order, int32_t first, const CoefficientTable& table,
                           bool mpeg2Syntax, RunLevelCodes& codes);
// The same for the levels at the set bits of positions (scan order, levels not zero), the first
// run counted from scan position previous (below the lowest set bit).
int32_t runLevelCodesAt(const int16_t* block, const ScanOrder& order, uint64_t positions, int32_t previous,
                        const CoefficientTable& table, bool mpeg2Syntax, RunLevelCodes& codes);
// The escape of a run (0..63) and a level: run in 6 bits, level in 12 (MPEG-2 syntax) or in 8,
// or 16 with a first byte of 0 or 128 (MPEG-1); length 0 when the pair has none.
VlcCode escapeCode(int32_t run, int32_t level, bool mpeg2Syntax);
// A mask of raster positions moved to scan positions.
uint64_t rasterToScanOrder(uint64_t raster, const ScanOrder& order);
void predictBlockPlain(const uint8_t* ref, int32_t refPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h,
                       bool xh, bool yh, bool average);

// The intra DC level: c / (8 >> intra_dc_precision) rounded to the nearest, halves away from 0;
// the divisor is a power of two, so a shift divides.
inline int16_t intraDcLevel(int32_t c, int32_t precision) {
  const int32_t shift = 3 - precision, half = (1 << shift) >> 1;
  return static_cast<int16_t>(c >= 0 ? (c + half) >> shift : -((half - c) >> shift));
}

}  // namespace quorlane::dsp
