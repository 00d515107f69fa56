#pragma once
#include <cstdint>
#include <string>

namespace quorlane {

// What one AVI-to-MPEG job is given: the input's streams and formats and where the result goes.
struct EncodeRequest {
  int32_t hasVideo = 0;
  int32_t hasAudio = 0;
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;
  int32_t audioSampleRate = 0;     // rate the sample source delivers, after its up-sampling
  int32_t audioBitsPerSample = 0;  // 8-bit sources are delivered as 16
  int32_t audioStereo = 0;
  std::string outputPath;  // empty: "temp" plus the default extension in the working folder
  int32_t firstFrame = 0;
  int32_t lastFrame = 0;  // inclusive
};

}  // namespace quorlane
