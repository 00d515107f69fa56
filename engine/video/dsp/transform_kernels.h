#pragma once
// Kernels of the transform and quantisation steps, chosen once per job. The plain versions are
// the reference: every other variant is held to them by the tests.
#include <cstdint>

#include "engine/video/dsp/kernel_level.h"

namespace quorlane::dsp {

// Quantiser of one block: W the matrix entries (raster order), mquant the quantiser_scale value.
struct QuantiserParams {
  const uint8_t* matrix = nullptr;
  int32_t mquant = 2;
  int32_t intraDcPrecision = 0;  // intra only: 0..3 = 8..11 bits
  int32_t levelLimit = 2047;     // 2047 for MPEG-2 syntax, 255 for MPEG-1
};

// Block layout everywhere: 64 signed 16-bit values in raster order.
struct TransformKernels {
  // Orthonormal 2-D DCT in place (DC = 8 x mean).
  void (*forwardDct)(int16_t* block);
  // Inverse DCT in place; results clamped to -256..255.
  void (*inverseDct)(int16_t* block);
  // Intra levels in place; returns true when an AC level reached 256 or more (before limiting).
  bool (*quantiseIntra)(int16_t* block, const QuantiserParams& params);
  // Non-intra levels in place; returns true when any level is not zero.
  bool (*quantiseNonIntra)(int16_t* block, const QuantiserParams& params);
  // Coefficients from levels in place, with the mismatch control (MPEG-2) or the
  // oddification (MPEG-1) of the syntax.
  void (*inverseQuantiseIntra)(int16_t* block, const QuantiserParams& params);
  void (*inverseQuantiseNonIntra)(int16_t* block, const QuantiserParams& params);
};

// The plain integer kernels (the reference of every variant).
TransformKernels plainTransformKernels(bool mpeg2Syntax);
// The kernels of a job at an instruction-set level; referenceKernels selects the floating-point
// forward DCT and the plain inverse DCT whatever the level.
TransformKernels selectTransformKernels(KernelLevel level, bool referenceKernels, bool mpeg2Syntax);

// The individual plain kernels, for the tests and the variants.
void forwardDctInteger(int16_t* block);
void forwardDctFloat(int16_t* block);
void inverseDctChenWang(int16_t* block);
bool quantiseIntraPlain(int16_t* block, const QuantiserParams& params);
bool quantiseNonIntraPlain(int16_t* block, const QuantiserParams& params);
void inverseQuantiseIntraMpeg2(int16_t* block, const QuantiserParams& params);
void inverseQuantiseNonIntraMpeg2(int16_t* block, const QuantiserParams& params);
void inverseQuantiseIntraMpeg1(int16_t* block, const QuantiserParams& params);
void inverseQuantiseNonIntraMpeg1(int16_t* block, const QuantiserParams& params);

}  // namespace quorlane::dsp
