#pragma once
// Bit and quantiser statistics of one video job.
#include <cmath>
#include <cstdint>

namespace quorlane {

// Frames of the one-second window for a frame_rate_code: the rate rounded up to whole frames.
inline int32_t windowLengthOf(int32_t frameRateCode, double frameRate) {
  static constexpr int32_t kWindow[9] = {0, 24, 24, 25, 30, 30, 50, 60, 60};
  if (frameRateCode >= 1 && frameRateCode <= 8) return kWindow[frameRateCode];
  return static_cast<int32_t>(std::ceil(frameRate));
}

// The part that a group redo takes back: what is updated per frame and per macroblock.
struct FrameStatistics {
  uint32_t minFrameBits = 200000000;
  uint32_t maxFrameBits = 0;
  uint32_t minWindowBits = 200000000;
  uint32_t maxWindowBits = 0;  // becomes the embedded peak bit rate
  int32_t framesInWindow = 0;
  double bitCountAtFrameEnd = 0;
  double bitCountAtWindowEnd = 0;
  int32_t minQuantiser = 200;
  int32_t maxQuantiser = 0;
  double quantiserSum = 0;
  int64_t quantiserCount = 0;
  double meanQuantiser = 0;
};

struct EncodeStatistics {
  FrameStatistics frames;
  double headerBits = 0;
  double paddingBits = 0;
  uint32_t maxFramePadding = 0;
  int32_t vbvOverflows = 0;
  int32_t vbvUnderflows = 0;

  void reset() { *this = EncodeStatistics{}; }

  // After every complete frame (the second field of a field pair).
  void frameEnded(double bitCount, int32_t windowLength) {
    FrameStatistics& f = frames;
    const auto frameBits = static_cast<uint32_t>(bitCount - f.bitCountAtFrameEnd);
    f.bitCountAtFrameEnd = bitCount;
    if (frameBits < f.minFrameBits) f.minFrameBits = frameBits;
    if (frameBits > f.maxFrameBits) f.maxFrameBits = frameBits;
    if (++f.framesInWindow < windowLength) return;
    const auto windowBits = static_cast<uint32_t>(bitCount - f.bitCountAtWindowEnd);
    f.bitCountAtWindowEnd = bitCount;
    f.framesInWindow = 0;
    if (windowBits < f.minWindowBits) f.minWindowBits = windowBits;
    if (windowBits > f.maxWindowBits) f.maxWindowBits = windowBits;
  }

  // Every macroblock quantiser chosen by constant-bit-rate control.
  void quantiserChosen(int32_t mquant) {
    FrameStatistics& f = frames;
    if (mquant < f.minQuantiser) f.minQuantiser = mquant;
    if (mquant > f.maxQuantiser) f.maxQuantiser = mquant;
    f.quantiserSum += mquant;
    ++f.quantiserCount;
    f.meanQuantiser = f.quantiserSum / static_cast<double>(f.quantiserCount);
  }
};

}  // namespace quorlane
