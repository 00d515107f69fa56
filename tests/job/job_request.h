#pragma once
// The request of the job tests: 25 frames of 352x288 pictures with 44.1 kHz stereo sound.
#include <string>

#include "engine/job/encode_request.h"

namespace quorlane::test {

inline EncodeRequest pictureAndSoundRequest(const std::string& outputPath) {
  EncodeRequest request;
  request.hasVideo = 1;
  request.hasAudio = 1;
  request.frameWidth = 352;
  request.frameHeight = 288;
  request.audioSampleRate = 44100;
  request.audioBitsPerSample = 16;
  request.audioStereo = 1;
  request.firstFrame = 0;
  request.lastFrame = 24;
  request.outputPath = outputPath;
  return request;
}

}  // namespace quorlane::test
