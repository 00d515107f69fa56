#include "engine/video/dsp/colour_kernels.h"

#include <algorithm>
#include <cmath>

namespace quorlane::dsp {

namespace {

constexpr ColourMatrix kMatrix1 = {{0.2125, 0.7154, 0.0721}, {-0.115, -0.386, 0.5}, {0.5, -0.454, -0.046}};
constexpr ColourMatrix kMatrix2 = {{0.299, 0.587, 0.114}, {-0.169, -0.331, 0.5}, {0.5, -0.419, -0.081}};
constexpr ColourMatrix kMatrix4 = {{0.3, 0.59, 0.11}, {-0.169, -0.331, 0.5}, {0.5, -0.421, -0.079}};
constexpr ColourMatrix kMatrix7 = {{0.212, 0.701, 0.087}, {-0.116, -0.384, 0.5}, {0.5, -0.445, -0.055}};

int32_t scaled(double coefficient) { return static_cast<int32_t>(std::lround(coefficient * 32768.0)); }

inline uint8_t lumaOf(int32_t s) { return static_cast<uint8_t>(((s * 219 >> 8) + 0x84000) >> 15); }
inline uint8_t chromaOf(int32_t s) { return static_cast<uint8_t>(((s * 224 >> 8) + 0x404000) >> 15); }

inline uint8_t roundClip(int32_t sum) { return static_cast<uint8_t>(std::clamp((sum + 256) >> 9, 0, 255)); }

}  // namespace

const ColourMatrix& colourMatrix(int32_t matrixCoefficients) {
  switch (matrixCoefficients) {
    case 1: return kMatrix1;
    case 4: return kMatrix4;
    case 7: return kMatrix7;
    default: return kMatrix2;  // 2, 3, 5, 6 and anything else
  }
}

ColourCoefficients scaledCoefficients(const ColourMatrix& matrix, double gain) {
  ColourCoefficients c{};
  for (int i = 0; i < 3; ++i) {
    c.y[i] = scaled(matrix.y[i] * gain);
    c.cb[i] = scaled(matrix.cb[i] * gain);
    c.cr[i] = scaled(matrix.cr[i] * gain);
  }
  return c;
}

namespace detail {
void convertRowPlain(const uint8_t* bgrx, int32_t count, const ColourCoefficients& c, uint8_t* y, uint8_t* cb,
                     uint8_t* cr) {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t b = bgrx[4 * i], g = bgrx[4 * i + 1], r = bgrx[4 * i + 2];
    y[i] = lumaOf(c.y[0] * r + c.y[1] * g + c.y[2] * b);
    cb[i] = chromaOf(c.cb[0] * r + c.cb[1] * g + c.cb[2] * b);
    cr[i] = chromaOf(c.cr[0] * r + c.cr[1] * g + c.cr[2] * b);
  }
}

void decimateRowPlain(const uint8_t* in, const int16_t* taps, uint8_t* out, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    int32_t sum = 0;
    for (int32_t t = 0; t < 12; ++t) sum += taps[t] * in[2 * x - 5 + t];
    out[x] = roundClip(sum);
  }
}

void weightRowsPlain(const uint8_t* const* rows, const int16_t* taps, uint8_t* out, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    int32_t sum = 0;
    for (int32_t t = 0; t < 12; ++t) sum += taps[t] * rows[t][x];
    out[x] = roundClip(sum);
  }
}
}  // namespace detail

void convertRowFloat(const uint8_t* bgrx, int32_t count, const ColourMatrix& m, uint8_t* y, uint8_t* cb,
                     uint8_t* cr) {
  for (int32_t i = 0; i < count; ++i) {
    const double b = bgrx[4 * i], g = bgrx[4 * i + 1], r = bgrx[4 * i + 2];
    y[i] = static_cast<uint8_t>(std::trunc((m.y[0] * r + m.y[1] * g + m.y[2] * b) * 0.85546875 + 16.5));
    cb[i] = static_cast<uint8_t>(std::trunc((m.cb[0] * r + m.cb[1] * g + m.cb[2] * b) * 0.875 + 128.5));
    cr[i] = static_cast<uint8_t>(std::trunc((m.cr[0] * r + m.cr[1] * g + m.cr[2] * b) * 0.875 + 128.5));
  }
}

const ColourKernels& colourKernels(KernelLevel level) {
  static const ColourKernels plain{detail::convertRowPlain, detail::decimateRowPlain, detail::weightRowsPlain};
#if defined(__x86_64__)
  static const ColourKernels sse2{detail::convertRowSse2, detail::decimateRowSse2, detail::weightRowsSse2};
  static const ColourKernels avx2{detail::convertRowAvx2, detail::decimateRowAvx2, detail::weightRowsAvx2};
  static const ColourKernels avx512{detail::convertRowAvx512, detail::decimateRowAvx512, detail::weightRowsAvx512};
  switch (level) {
    case KernelLevel::Plain: return plain;
    case KernelLevel::Sse2:
    case KernelLevel::Ssse3: return sse2;
    case KernelLevel::Avx2: return avx2;
    case KernelLevel::Avx512: return avx512;
  }
#else
  (void)level;
#endif
  return plain;
}

}  // namespace quorlane::dsp
