#pragma once
// What real clients and our own AVI reader find in an AVI file the transcoder wrote.
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "tests/support/test_support.h"

namespace quorlane::test {

struct AviFacts {
  std::string videoCodec;      // ffprobe's codec name, empty without video
  std::string videoTag;        // the stream's FourCC
  long headerFrames = 0;       // the frame count of the stream header
  long videoPackets = 0;       // the pictures stored (empty chunks do not count)
  bool gapless = false;        // every picture starts where the one before it ends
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

}  // namespace quorlane::test
