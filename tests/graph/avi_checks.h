#pragma once
// What real clients and our own AVI reader find in an AVI file the transcoder wrote.
#include <string>

#include "tests/support/test_support.h"

namespace quorlane::test {

struct AviFacts {
  std::string videoCodec;      // ffprobe's codec name, empty without video
  std::string videoTag;        // the stream's FourCC
  std::string frameRate;       // r_frame_rate
  std::string averageRate;     // avg_frame_rate
  long headerFrames = 0;       // the frame count of the stream header
  double videoSeconds = 0;     // end of the last video packet
  std::string audioCodec;      // empty without audio
  int sampleRate = 0;
  int channels = 0;
  double audioSeconds = 0;     // end of the last audio packet
};

AviFacts probeAvi(const std::string& path);

// ffmpeg decodes the whole file, stopping at the first error.
CommandResult decodeStrictly(const std::string& path);

// Our AVI reader opens the file: the stream headers agree with ffprobe's, and the first and the
// last picture decode.
void expectOurReaderOpens(const std::string& path, const AviFacts& facts);

// A running length of a media file as ffprobe reads it (seconds).
double mediaSeconds(const std::string& path);

}  // namespace quorlane::test
