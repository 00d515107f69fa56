#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "engine/mux/clock_value.h"

namespace quorlane {

inline constexpr size_t kMaxSequenceHeaderCopy = 256;

// Summary of a scanned video elementary stream.
struct VideoStreamInfo {
  double streamLength = 0;  // bytes
  uint32_t sequenceHeaders = 0;
  uint32_t sequenceEnds = 0;
  uint32_t pictures = 0;
  uint32_t groups = 0;
  std::array<uint32_t, 4> pictureCounts{};  // I, P, B, D
  std::array<uint32_t, 4> averageSizes{};   // bytes, same order
  uint32_t horizontalSize = 0;
  uint32_t verticalSize = 0;
  uint32_t aspectRatioCode = 0;
  uint32_t pictureRateCode = 0;
  uint32_t bitRateField = 0;         // 400 bit/s units; 0 for a variable-rate stream
  uint32_t computedAverageRate = 0;  // 50 bytes/s units
  uint32_t computedMaximumRate = 0;  // 50 bytes/s units
  uint32_t vbvBufferSize = 0;
  uint32_t constrainedParameters = 0;
  uint32_t pulldown = 0;  // 0 none, 1 2:3, 2 3:2
  // The first sequence header with its extensions, up to its group header; empty when it
  // could not be captured whole.
  std::vector<uint8_t> sequenceHeader;
  ClockValue largestPresentation;
};

enum class AudioCoding { Mpeg, Ac3 };

// Summary of a scanned audio elementary stream.
struct AudioStreamInfo {
  double streamLength = 0;  // bytes
  uint32_t syncWords = 0;
  uint32_t frames = 0;
  uint32_t frameLength = 0;        // bytes without padding
  uint32_t paddedFrameLength = 0;  // bytes with padding
  // Fields of the first MPEG audio header.
  uint32_t layerCode = 0;  // 3 Layer I, 2 Layer II, 1 Layer III
  uint32_t protection = 0;
  uint32_t bitRateIndex = 0;
  uint32_t samplingIndex = 0;
  uint32_t mode = 0;
  uint32_t modeExtension = 0;
  uint32_t copyright = 0;
  uint32_t original = 0;
  uint32_t emphasis = 0;
  // What the multiplexer needs of either coding.
  AudioCoding coding = AudioCoding::Mpeg;
  uint32_t bitRateKbps = 0;
  uint32_t sampleRateHz = 0;
  uint32_t samplesPerFrame = 0;

  // Length of one frame in 27 MHz ticks.
  double frameTicks() const {
    return sampleRateHz == 0 ? 0.0 : samplesPerFrame / (sampleRateHz / 1000.0) * kTicksPerMillisecond;
  }
};

}  // namespace quorlane
