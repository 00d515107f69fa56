/*
 * Implements the plain scalar kernels of the block coder: an integer forward DCT (Loeffler,
 * Ligtenberg and Moschytz) and a floating-point one (Arai, Agui and Nakajima), a Chen and Wang
 * inverse DCT, intra and non-intra quantisers with MPEG-1 and MPEG-2 inverse quantisers, sample
 * difference, reconstruction, half-sample prediction, scan-order masks and run/level code packing.
 * Every kernel works on the same 64-entry raster block, so one buffer can pass from difference and
 * forward DCT through quantisation to scan-order coding, and back through inverse quantisation and
 * inverse DCT to reconstruction. plainTransformKernels fills a TransformKernels table with these
 * functions. selectTransformKernels starts from that table, lets the SIMD installers overwrite
 * entries by level, and then swaps in the floating-point DCT when reference kernels are asked for.
 * The only shared state is the AAN scale table, which is built once on first use.
 */
#include "engine/video/dsp/transform_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "engine/video/dsp/transform_kernels_variants.h"

namespace quorlane::dsp {
namespace {

// ---- Forward DCT: Loeffler, Ligtenberg and Moschytz with 13-bit constants ----
constexpr int32_t kFix0_298631336 = 2446;
// Each kFix value is its named constant times 2^13, rounded: 0.541196100 x 8192 = 4433.5 gives
// 4433. Products therefore carry a 2^13 scale, which roundShift removes.
constexpr int32_t kFix0_390180644 = 3196;
constexpr int32_t kFix0_541196100 = 4433;
constexpr int32_t kFix0_765366865 = 6270;
constexpr int32_t kFix0_899976223 = 7373;
constexpr int32_t kFix1_175875602 = 9633;
constexpr int32_t kFix1_501321110 = 12299;
constexpr int32_t kFix1_847759065 = 15137;
constexpr int32_t kFix1_961570560 = 16069;
constexpr int32_t kFix2_053119869 = 16819;
constexpr int32_t kFix2_562915447 = 20995;
constexpr int32_t kFix3_072711026 = 25172;

// Rounds to nearest with halves going up, using an arithmetic shift: roundShift(5, 1) = 3 and
// roundShift(-5, 1) = -2. n must be at least 1.
constexpr int32_t roundShift(int32_t x, int n) { return (x + (1 << (n - 1))) >> n; }

// One 8-point pass. `evenShift` > 0 scales the even outputs up (row pass), < 0 rounds them down
// (column pass); the rotated outputs are rounded down by `rotatedShift`.
template <typename In>
void llmPass(const In* in, int inStride, int32_t* out, int outStride, int evenShift, int rotatedShift) {
  const int32_t d0 = in[0], d1 = in[inStride], d2 = in[2 * inStride], d3 = in[3 * inStride];
  const int32_t d4 = in[4 * inStride], d5 = in[5 * inStride], d6 = in[6 * inStride], d7 = in[7 * inStride];
  const int32_t tmp0 = d0 + d7, tmp7 = d0 - d7;
  const int32_t tmp1 = d1 + d6, tmp6 = d1 - d6;
  const int32_t tmp2 = d2 + d5, tmp5 = d2 - d5;
  const int32_t tmp3 = d3 + d4, tmp4 = d3 - d4;

  const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
  const int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
  // The row pass uses evenShift 2 and rotatedShift 11, so even outputs gain x4 to match the
  // rotated 2^13 >> 11 = 4. The column pass uses -2 and 15, so both kinds are divided by 4 and the
  // two passes cancel.
  auto even = [&](int32_t x) { return evenShift > 0 ? x * (1 << evenShift) : roundShift(x, -evenShift); };
  out[0] = even(tmp10 + tmp11);
  out[4 * outStride] = even(tmp10 - tmp11);
  // z1 is the rotation term shared by outputs 2 and 6, so only three multiplies are needed instead
  // of four.
  const int32_t z1 = (tmp12 + tmp13) * kFix0_541196100;
  out[2 * outStride] = roundShift(z1 + tmp13 * kFix0_765366865, rotatedShift);
  out[6 * outStride] = roundShift(z1 - tmp12 * kFix1_847759065, rotatedShift);

  // The odd half uses sums of the differences so that the four odd outputs share z5 and the o1..o4
  // products (twelve multiplies in all).
  int32_t o1 = tmp4 + tmp7, o2 = tmp5 + tmp6, o3 = tmp4 + tmp6, o4 = tmp5 + tmp7;
  const int32_t z5 = (o3 + o4) * kFix1_175875602;
  const int32_t t4 = tmp4 * kFix0_298631336, t5 = tmp5 * kFix2_053119869;
  const int32_t t6 = tmp6 * kFix3_072711026, t7 = tmp7 * kFix1_501321110;
  o1 *= -kFix0_899976223;
  o2 *= -kFix2_562915447;
  o3 = o3 * -kFix1_961570560 + z5;
  o4 = o4 * -kFix0_390180644 + z5;
  out[7 * outStride] = roundShift(t4 + o1 + o3, rotatedShift);
  out[5 * outStride] = roundShift(t5 + o2 + o4, rotatedShift);
  out[3 * outStride] = roundShift(t6 + o2 + o3, rotatedShift);
  out[1 * outStride] = roundShift(t7 + o1 + o4, rotatedShift);
}

// ---- Forward DCT: Arai, Agui and Nakajima in floating point ----
void aanPass(const double* in, int inStride, double* out, int outStride) {
  const double tmp0 = in[0] + in[7 * inStride], tmp7 = in[0] - in[7 * inStride];
  const double tmp1 = in[inStride] + in[6 * inStride], tmp6 = in[inStride] - in[6 * inStride];
  const double tmp2 = in[2 * inStride] + in[5 * inStride], tmp5 = in[2 * inStride] - in[5 * inStride];
  const double tmp3 = in[3 * inStride] + in[4 * inStride], tmp4 = in[3 * inStride] - in[4 * inStride];

  double tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
  double tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
  out[0] = tmp10 + tmp11;
  out[4 * outStride] = tmp10 - tmp11;
  // The even half needs only the 1/sqrt(2) rotation. The cosine scale of each output is left for
  // aanOutputScale to apply after both passes.
  const double z1 = (tmp12 + tmp13) * 0.707106781186547524;
  out[2 * outStride] = tmp13 + z1;
  out[6 * outStride] = tmp13 - z1;

  tmp10 = tmp4 + tmp5;
  tmp11 = tmp5 + tmp6;
  tmp12 = tmp6 + tmp7;
  // z5 is shared by z2 and z4, so the odd rotation takes five multiplies. Outputs come out scaled
  // by 8 s(u) relative to the orthonormal result.
  const double z5 = (tmp10 - tmp12) * 0.382683432365089772;
  const double z2 = 0.541196100146196984 * tmp10 + z5;
  const double z4 = 1.306562964876376527 * tmp12 + z5;
  const double z3 = tmp11 * 0.707106781186547524;
  const double z11 = tmp7 + z3, z13 = tmp7 - z3;
  out[5 * outStride] = z13 + z2;
  out[3 * outStride] = z13 - z2;
  out[1 * outStride] = z11 + z4;
  out[7 * outStride] = z11 - z4;
}

// 1 / (8 s(u) s(v)) with the scale factors s(0) = 1, s(k) = sqrt(2) cos(k pi / 16).
const std::array<double, 64>& aanOutputScale() {
  // A function-local static is built once, on the first call, and C++ makes that initialisation
  // thread-safe.
  static const std::array<double, 64> table = [] {
    std::array<double, 8> s{};
    s[0] = 1.0;
    for (int k = 1; k < 8; ++k) s[k] = std::sqrt(2.0) * std::cos(k * M_PI / 16.0);
    std::array<double, 64> t{};
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) t[u * 8 + v] = 1.0 / (8.0 * s[u] * s[v]);
    return t;
  }();
  return table;
}

// ---- Inverse DCT: Chen and Wang ----
constexpr int32_t kW1 = 2841;  // 2048 sqrt(2) cos(pi/16)
// Each kWk follows kW1's pattern, 2048 sqrt(2) cos(k pi / 16) rounded; for example, kW2 = 2896.3 x
// 0.9239 = 2676.
constexpr int32_t kW2 = 2676;
constexpr int32_t kW3 = 2408;
constexpr int32_t kW5 = 1609;
constexpr int32_t kW6 = 1108;
constexpr int32_t kW7 = 565;

// (181 x + 128) >> 8, x / sqrt(2) rounded: the product is taken modulo 2^32, so that coefficients
// no encoder produces still give a defined result (the one every variant gives).
int32_t halfSqrt2(int32_t x) {
  return static_cast<int32_t>(181u * static_cast<uint32_t>(x) + 128u) >> 8;
}

void chenWangRow(int16_t* b) {
  // The row pass runs at a 2048 scale: b[0] and b[4] are multiplied by 2048 to match the kW
  // products. The final >> 8 leaves results 8 times the input scale.
  int32_t x1 = b[4] * 2048, x2 = b[6], x3 = b[2], x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3];
  // When every AC input is zero, this shortcut gives what the full path would: (2048 b0 + 128) >>
  // 8 = 8 b0.
  if ((x1 | x2 | x3 | x4 | x5 | x6 | x7) == 0) {
    const int16_t dc = static_cast<int16_t>(b[0] * 8);
    std::fill(b, b + 8, dc);
    return;
  }
  // The + 128 makes each later >> 8 round to nearest, since it is carried into every output sum.
  int32_t x0 = b[0] * 2048 + 128;
  int32_t x8 = kW7 * (x4 + x5);
  x4 = x8 + (kW1 - kW7) * x4;
  x5 = x8 - (kW1 + kW7) * x5;
  x8 = kW3 * (x6 + x7);
  x6 = x8 - (kW3 - kW5) * x6;
  x7 = x8 - (kW3 + kW5) * x7;

  x8 = x0 + x1;
  x0 -= x1;
  x1 = kW6 * (x3 + x2);
  x2 = x1 - (kW2 + kW6) * x2;
  x3 = x1 + (kW2 - kW6) * x3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;

  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = halfSqrt2(x4 + x5);
  x4 = halfSqrt2(x4 - x5);

  b[0] = static_cast<int16_t>((x7 + x1) >> 8);
  b[1] = static_cast<int16_t>((x3 + x2) >> 8);
  b[2] = static_cast<int16_t>((x0 + x4) >> 8);
  b[3] = static_cast<int16_t>((x8 + x6) >> 8);
  b[4] = static_cast<int16_t>((x8 - x6) >> 8);
  b[5] = static_cast<int16_t>((x0 - x4) >> 8);
  b[6] = static_cast<int16_t>((x3 - x2) >> 8);
  b[7] = static_cast<int16_t>((x7 - x1) >> 8);
}

int16_t clampSample(int32_t v) { return static_cast<int16_t>(std::clamp(v, -256, 255)); }

void chenWangColumn(int16_t* b) {
  int32_t x1 = b[8 * 4] * 256, x2 = b[8 * 6], x3 = b[8 * 2], x4 = b[8 * 1], x5 = b[8 * 7], x6 = b[8 * 5],
          x7 = b[8 * 3];
  if ((x1 | x2 | x3 | x4 | x5 | x6 | x7) == 0) {
    // Matches the full path for a DC-only column: (256 b0 + 8192) >> 14 = (b0 + 32) >> 6. A DC of
    // 80 becomes 640 after the row pass and (640 + 32) >> 6 = 10 here, which is the mean.
    const int16_t v = clampSample((b[0] + 32) >> 6);
    for (int i = 0; i < 8; ++i) b[8 * i] = v;
    return;
  }
  // The column pass runs at a 256 scale. Odd products at 2048 are brought down by >> 3, with + 4
  // for rounding. 8192 is half of 2^14, so the final >> 14 rounds.
  int32_t x0 = b[0] * 256 + 8192;
  int32_t x8 = kW7 * (x4 + x5) + 4;
  x4 = (x8 + (kW1 - kW7) * x4) >> 3;
  x5 = (x8 - (kW1 + kW7) * x5) >> 3;
  x8 = kW3 * (x6 + x7) + 4;
  x6 = (x8 - (kW3 - kW5) * x6) >> 3;
  x7 = (x8 - (kW3 + kW5) * x7) >> 3;

  x8 = x0 + x1;
  x0 -= x1;
  x1 = kW6 * (x3 + x2) + 4;
  x2 = (x1 - (kW2 + kW6) * x2) >> 3;
  x3 = (x1 + (kW2 - kW6) * x3) >> 3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;

  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = halfSqrt2(x4 + x5);
  x4 = halfSqrt2(x4 - x5);

  // Together with the row pass's x8, the >> 14 gives a net division by 8, which turns a DC of 8 x
  // mean back into the mean.
  b[8 * 0] = clampSample((x7 + x1) >> 14);
  b[8 * 1] = clampSample((x3 + x2) >> 14);
  b[8 * 2] = clampSample((x0 + x4) >> 14);
  b[8 * 3] = clampSample((x8 + x6) >> 14);
  b[8 * 4] = clampSample((x8 - x6) >> 14);
  b[8 * 5] = clampSample((x0 - x4) >> 14);
  b[8 * 6] = clampSample((x3 - x2) >> 14);
  b[8 * 7] = clampSample((x7 - x1) >> 14);
}

int16_t withSign(int32_t magnitude, int32_t sign) {
  return static_cast<int16_t>(sign < 0 ? -magnitude : magnitude);
}

int16_t clampCoefficient(int32_t v) { return static_cast<int16_t>(std::clamp(v, -2048, 2047)); }

// Moves an even, non-zero value one step towards zero.
int32_t oddify(int32_t v) {
  // 6 becomes 5 and -6 becomes -5; odd values and zero pass through unchanged.
  if (v != 0 && (v & 1) == 0) v += v > 0 ? -1 : 1;
  return v;
}

}  // namespace

void forwardDctInteger(int16_t* block) {
  int32_t rows[64];
  // Row outputs are 4 times the unnormalised DCT. Each row holds 8 samples of at most 255, so the
  // values stay far from int32 limits.
  for (int r = 0; r < 8; ++r) llmPass(block + 8 * r, 1, rows + 8 * r, 1, 2, 11);
  int32_t columns[64];
  // Column pass results equal the unnormalised 2-D DCT, whose DC is the block sum.
  for (int c = 0; c < 8; ++c) llmPass(rows + c, 8, columns + c, 8, -2, 15);
  // Dividing by 8 with rounding gives the orthonormal scale. A block of all 10s has a sum of 640,
  // and (640 + 4) >> 3 = 80, which is 8 x mean.
  for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>((columns[i] + 4) >> 3);
}

void forwardDctFloat(int16_t* block) {
  double in[64];
  for (int i = 0; i < 64; ++i) in[i] = block[i];
  double rows[64];
  for (int r = 0; r < 8; ++r) aanPass(in + 8 * r, 1, rows + 8 * r, 1);
  double columns[64];
  for (int c = 0; c < 8; ++c) aanPass(rows + c, 8, columns + c, 8);
  const auto& scale = aanOutputScale();
  // Adding 0.499999 before floor rounds to nearest, but exact halves go down: 2.5 gives 2 and -2.5
  // gives -3.
  for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(std::floor(columns[i] * scale[i] + 0.499999));
}

void inverseDctChenWang(int16_t* block) {
  // Rows must go first, because chenWangColumn's constants assume the row pass's x8 output scale.
  for (int r = 0; r < 8; ++r) chenWangRow(block + 8 * r);
  for (int c = 0; c < 8; ++c) chenWangColumn(block + c);
}

void inverseDctPairPlain(int16_t* blocks) {
  inverseDctChenWang(blocks);
  inverseDctChenWang(blocks + 64);
}

void inverseDctQuadPlain(int16_t* blocks) {
  for (int b = 0; b < 4; ++b) inverseDctChenWang(blocks + 64 * b);
}

bool quantiseIntraPlain(int16_t* block, const QuantiserParams& p) {
  block[0] = intraDcLevel(block[0], p.intraDcPrecision);
  const int32_t q = p.mquant;
  // The rounding offset is about 0.75 q; for q = 4 it is (12 + 2) >> 2 = 3.
  const int32_t rounding = (3 * q + 2) >> 2;
  bool large = false;
  for (int i = 1; i < 64; ++i) {
    const int32_t c = block[i];
    const int32_t w = p.matrix[i];
    // The division by w is rounded, the division by 2q truncates. For c = 100, w = 16 and q = 4:
    // (3200 + 8) / 16 = 200, then (3 + 200) / 8 = 25.
    int32_t level = (rounding + (32 * std::abs(c) + w / 2) / w) / (2 * q);
    // The flag is taken before levelLimit clips the level, and the DC at index 0 is never tested.
    if (level >= 256) large = true;
    level = std::min(level, p.levelLimit);
    block[i] = withSign(level, c);
  }
  return large;
}

bool quantiseNonIntraPlain(int16_t* block, const QuantiserParams& p) {
  const int32_t q = p.mquant;
  bool nonZero = false;
  for (int i = 0; i < 64; ++i) {
    const int32_t c = block[i];
    const int32_t w = p.matrix[i];
    // With no rounding offset, the truncation leaves a dead zone around zero. For c = 100, w = 16
    // and q = 4: 3208 / 128 = 25.
    int32_t level = (32 * std::abs(c) + w / 2) / (2 * q * w);
    level = std::min(level, p.levelLimit);
    nonZero |= level != 0;
    block[i] = withSign(level, c);
  }
  return nonZero;
}

void inverseQuantiseIntraMpeg2(int16_t* block, const QuantiserParams& p) {
  // The DC scale is 8 >> precision; at precision 0, level 80 becomes 640. The DC starts the parity
  // sum.
  int32_t sum = clampCoefficient(block[0] * (1 << (3 - p.intraDcPrecision)));
  block[0] = static_cast<int16_t>(sum);
  for (int i = 1; i < 64; ++i) {
    // Integer division truncates towards zero. The sum adds the clamped values, since those are
    // what the block holds.
    const int16_t value = clampCoefficient(block[i] * p.matrix[i] * p.mquant / 16);
    block[i] = value;
    sum += value;
  }
  // Mismatch control: if the total is even, flipping the low bit of the last coefficient makes it
  // odd. For example, 0 becomes 1 and 4 becomes 5.
  if ((sum & 1) == 0) block[63] ^= 1;
}

void inverseQuantiseNonIntraMpeg2(int16_t* block, const QuantiserParams& p) {
  int32_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    const int32_t level = block[i];
    if (level == 0) continue;
    const int32_t sign = level > 0 ? 1 : -1;
    // Zero levels were skipped above, so they stay zero and add nothing to the sum. For level 1, W
    // 16 and q 4: 3 x 16 x 4 / 32 = 6.
    const int16_t value = clampCoefficient((2 * level + sign) * p.matrix[i] * p.mquant / 32);
    block[i] = value;
    sum += value;
  }
  if ((sum & 1) == 0) block[63] ^= 1;
}

void inverseQuantiseIntraMpeg1(int16_t* block, const QuantiserParams& p) {
  block[0] = clampCoefficient(block[0] * (1 << (3 - p.intraDcPrecision)));
  // Each AC coefficient is made odd before clamping, and the DC gets only the precision scale.
  for (int i = 1; i < 64; ++i) block[i] = clampCoefficient(oddify(block[i] * p.matrix[i] * p.mquant / 16));
}

void inverseQuantiseNonIntraMpeg1(int16_t* block, const QuantiserParams& p) {
  for (int i = 0; i < 64; ++i) {
    const int32_t level = block[i];
    if (level == 0) continue;
    const int32_t sign = level > 0 ? 1 : -1;
    block[i] = clampCoefficient(oddify((2 * level + sign) * p.matrix[i] * p.mquant / 32));
  }
}

void blockDifferencePlain(const uint8_t* source, int32_t sourcePitch, const uint8_t* prediction,
                          int32_t predictionPitch, int16_t* block) {
  // Differences of 8-bit samples lie in -255..255, which is the input range forwardDct expects.
  for (int32_t j = 0; j < 8; ++j, source += sourcePitch, prediction += predictionPitch)
    for (int32_t i = 0; i < 8; ++i) block[8 * j + i] = static_cast<int16_t>(source[i] - prediction[i]);
}

namespace {
// Block b is read from sources[b] and predictions[b] and written to blocks + 64 b. Its DCT runs
// right after its own difference.
template <void (*kDct)(int16_t*), int kBlocks>
void differenceDctsWith(const uint8_t* const sources[kBlocks], int32_t sourcePitch,
                        const uint8_t* const predictions[kBlocks], int32_t predictionPitch, int16_t* blocks) {
  for (int b = 0; b < kBlocks; ++b) {
    blockDifferencePlain(sources[b], sourcePitch, predictions[b], predictionPitch, blocks + 64 * b);
    kDct(blocks + 64 * b);
  }
}
}  // namespace

void differenceDctPairPlain(const uint8_t* const sources[2], int32_t sourcePitch, const uint8_t* const predictions[2],
                            int32_t predictionPitch, int16_t* blocks) {
  differenceDctsWith<forwardDctInteger, 2>(sources, sourcePitch, predictions, predictionPitch, blocks);
}

void differenceDctQuadPlain(const uint8_t* const sources[4], int32_t sourcePitch, const uint8_t* const predictions[4],
                            int32_t predictionPitch, int16_t* blocks) {
  differenceDctsWith<forwardDctInteger, 4>(sources, sourcePitch, predictions, predictionPitch, blocks);
}

void reconstructBlockPlain(const uint8_t* prediction, int32_t predictionPitch, const int16_t* residual, uint8_t* out,
                           int32_t outPitch) {
  for (int32_t j = 0; j < 8; ++j, prediction += predictionPitch, out += outPitch)
    for (int32_t i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(std::clamp(prediction[i] + residual[8 * j + i], 0, 255));
}

ScanOrder::ScanOrder(const std::array<uint8_t, 64>& scan) {
  // position is the inverse of scan: it gives each raster index its scan index. scan must hold
  // every index 0..63 once, or some entries stay 0.
  std::array<int32_t, 64> position{};
  for (int32_t i = 0; i < 64; ++i) {
    positions[static_cast<size_t>(i)] = scan[static_cast<size_t>(i)];
    position[scan[static_cast<size_t>(i)]] = i;
  }
  for (size_t nibble = 0; nibble < 16; ++nibble) {
    for (size_t bits = 0; bits < 16; ++bits) {
      for (size_t b = 0; b < 4; ++b) {
        // Example: if raster 5 lies at scan 3, then nibble 1 bit 1 maps to scan bit 3, so every
        // nibbleToScan[1][bits] with bit 1 set includes bit 3.
        if (bits & (size_t{1} << b)) nibbleToScan[nibble][bits] |= uint64_t{1} << position[4 * nibble + b];
      }
    }
  }
}

uint64_t nonZeroInScanOrderPlain(const int16_t* block, const ScanOrder& order) {
  uint64_t mask = 0;
  // Bit i is set when the coefficient at scan position i is non-zero, so the lowest set bit is the
  // first level in scan order.
  for (size_t i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(block[order.positions[i]] != 0) << i;
  return mask;
}

uint64_t rasterToScanOrder(uint64_t raster, const ScanOrder& order) {
  uint64_t scanned = 0;
  // Each lookup converts four raster bits, and the 16 results cover disjoint scan bits, so OR
  // combines them.
  for (size_t nibble = 0; nibble < 16; ++nibble, raster >>= 4) scanned |= order.nibbleToScan[nibble][raster & 15];
  return scanned;
}

VlcCode escapeCode(int32_t run, int32_t level, bool mpeg2Syntax) {
  const int32_t magnitude = std::abs(level);
  const int32_t limit = mpeg2Syntax ? 2047 : 255;
  // A default VlcCode has length 0, which runLevelCodesAt takes to mean that the pair cannot be
  // coded.
  if (run < 0 || run > 63 || level == 0 || magnitude > limit) return {};
  uint32_t levelBits = static_cast<uint32_t>(level) & 0xFFF;
  int32_t levelLength = 12;
  if (!mpeg2Syntax) {
    levelBits = static_cast<uint32_t>(level) & 0xFF;
    levelLength = 8;
    // In the 16-bit MPEG-1 form, the low byte is the two's complement level and bit 15 holds the
    // sign. -200 gives 0x8038 and 200 gives 0x00C8.
    if (magnitude >= 128) {
      levelBits |= level < 0 ? 0x8000 : 0;
      levelLength = 16;
    }
  }
  const int32_t length = kCoefficientEscape.length + 6 + levelLength;
  // Shift binds tighter than OR, so the layout is the escape bits, then the 6-bit run, then the
  // level bits, with length = escape length + 6 + levelLength.
  return {(kCoefficientEscape.bits << 6 | static_cast<uint32_t>(run)) << levelLength | levelBits,
          static_cast<uint8_t>(length)};
}

int32_t runLevelCodesPlain(const int16_t* block, const ScanOrder& order, int32_t first, const CoefficientTable& table,
                           bool mpeg2Syntax, RunLevelCodes& codes) {
  // Bits below first are cleared, so first = 1 skips the intra DC.
  const uint64_t positions = nonZeroInScanOrderPlain(block, order) & ~uint64_t{0} << first;
  // previous = first - 1 makes the first run count from position first. With first 1 and the
  // lowest level at scan 3, the run is 3 - 0 - 1 = 2.
  return runLevelCodesAt(block, order, positions, first - 1, table, mpeg2Syntax, codes);
}

int32_t runLevelCodesAt(const int16_t* block, const ScanOrder& order, uint64_t positions, int32_t previous,
                        const CoefficientTable& table, bool mpeg2Syntax, RunLevelCodes& codes) {
  int32_t count = 0;
  // positions &= positions - 1 clears the lowest set bit, and count advances in step, so inside
  // the body count is the index of the current level.
  for (; positions != 0; positions &= positions - 1, ++count) {
    const int32_t i = __builtin_ctzll(positions);
    const int32_t run = i - previous - 1, level = block[order.positions[static_cast<size_t>(i)]];
    const uint32_t packed = table.signedCode(run, level < 0 ? -level : level);
    // The table packs the length into its low 6 bits and the code above them. The sign of the
    // level is ORed into the lowest code bit, and a packed value of 0 means the pair needs an
    // escape.
    VlcCode code{packed >> 6 | (level < 0 ? 1u : 0u), static_cast<uint8_t>(packed & 63)};
    if (packed == 0) code = escapeCode(run, level, mpeg2Syntax);
    // If the third level has no code, this returns -3, and entries 0 and 1 are already filled.
    if (code.length == 0) return -1 - count;
    codes.bits[static_cast<size_t>(count)] = code.bits;
    codes.lengths[static_cast<size_t>(count)] = code.length;
    previous = i;
  }
  return count;
}

void predictBlockPlain(const uint8_t* ref, int32_t refPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h,
                       bool xh, bool yh, bool average) {
  for (int32_t j = 0; j < h; ++j, ref += refPitch, dst += dstPitch) {
    for (int32_t i = 0; i < w; ++i) {
      int32_t v = ref[i];
      if (xh && yh) {
        // Half-sample averages read ref[i + 1] and the next line, so the source must have w + xh
        // columns and h + yh lines.
        v = (ref[i] + ref[i + 1] + ref[i + refPitch] + ref[i + refPitch + 1] + 2) >> 2;
      } else if (xh) {
        v = (ref[i] + ref[i + 1] + 1) >> 1;
      } else if (yh) {
        v = (ref[i] + ref[i + refPitch] + 1) >> 1;
      }
      // Averaging rounds up: a prediction of 11 over an existing 10 gives (10 + 11 + 1) >> 1 = 11.
      dst[i] = static_cast<uint8_t>(average ? (dst[i] + v + 1) >> 1 : v);
    }
  }
}

TransformKernels plainTransformKernels(bool mpeg2Syntax) {
  TransformKernels k{};
  k.forwardDct = forwardDctInteger;
  k.differenceDctPair = differenceDctPairPlain;
  k.differenceDctQuad = differenceDctQuadPlain;
  k.inverseDct = inverseDctChenWang;
  k.inverseDctPair = inverseDctPairPlain;
  k.inverseDctQuad = inverseDctQuadPlain;
  k.quantiseIntra = quantiseIntraPlain;
  k.quantiseNonIntra = quantiseNonIntraPlain;
  // Only the inverse quantisers depend on the syntax; every other entry is the same for MPEG-1 and
  // MPEG-2.
  k.inverseQuantiseIntra = mpeg2Syntax ? inverseQuantiseIntraMpeg2 : inverseQuantiseIntraMpeg1;
  k.inverseQuantiseNonIntra = mpeg2Syntax ? inverseQuantiseNonIntraMpeg2 : inverseQuantiseNonIntraMpeg1;
  k.blockDifference = blockDifferencePlain;
  k.reconstructBlock = reconstructBlockPlain;
  k.nonZeroInScanOrder = nonZeroInScanOrderPlain;
  k.runLevelCodes = runLevelCodesPlain;
  k.predictBlock = predictBlockPlain;
  return k;
}

TransformKernels selectTransformKernels(KernelLevel level, bool referenceKernels, bool mpeg2Syntax) {
  // Each level's installer overwrites entries of the plain table. They run from lowest to highest,
  // so the widest level wins, and any entry no installer replaces stays plain.
  TransformKernels k = plainTransformKernels(mpeg2Syntax);
#if defined(__x86_64__)
  if (level >= KernelLevel::Sse2) detail::useSse2TransformKernels(k, mpeg2Syntax);
  if (level >= KernelLevel::Avx2) detail::useAvx2TransformKernels(k);
  if (level >= KernelLevel::Avx512) detail::useAvx512TransformKernels(k, mpeg2Syntax);
#else
  (void)level;
#endif
  // This runs after the SIMD installers, so the floating-point DCT replaces any vector forward
  // DCT. The difference kernels are rebuilt on it too, so all three entries agree.
  if (referenceKernels) {
    k.forwardDct = forwardDctFloat;
    k.differenceDctPair = differenceDctsWith<forwardDctFloat, 2>;
    k.differenceDctQuad = differenceDctsWith<forwardDctFloat, 4>;
  }
  return k;
}

}  // namespace quorlane::dsp
