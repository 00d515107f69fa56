#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tests/mux/mux_test_support.h"

namespace quorlane::test {

struct ProbedStream {
  std::string type;
  std::string codec;
  double startTime = 0;
  long frames = 0;
};

// The streams ffprobe finds in a file, with their decoded frame counts.
std::vector<ProbedStream> probeStreams(const std::string& path);
std::vector<ProbedStream> streamsOfType(const std::vector<ProbedStream>& streams, const std::string& type);

// dvdauthor building a DVD-Video folder from one program stream (in dir/dvd).
CommandResult authorDvd(const TempDir& dir, const std::string& program, bool pal);
// vcdimager building a VideoCD (vcd2) or SuperVCD image in dir.
CommandResult buildVideoCdImage(const TempDir& dir, const std::string& program, bool superVcd);

// What real clients must find in a program stream made for the target: one MPEG video and one
// MPEG audio stream with the given frame counts (any audio count when none is given), a whole
// decode without error, both streams starting within one frame of each other, and the
// authoring tool of the format accepting it.
void expectClientsAccept(const TempDir& dir, const std::string& program, const TargetCase& target,
                         long videoFrames, std::optional<long> audioFrames, double seconds);

}  // namespace quorlane::test
