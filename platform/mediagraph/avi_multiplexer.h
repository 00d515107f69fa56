#pragma once
// The graph's "AVI Mux" and "File Writer": libavformat's AVI multiplexer (RIFF AVI, continued as
// OpenDML past 1 GiB) writing the destination file, which it creates or overwrites.
#include <cstdint>
#include <string>

#include "platform/libav_owners.h"

namespace quorlane::platform::mediagraph {

class AviMultiplexer {
 public:
  AviMultiplexer();
  // False when the AVI multiplexer is not present.
  bool valid() const { return context_ != nullptr; }

  // A stream for the output of an opened encoder, tagged with the FourCC or format tag; its index,
  // or -1.
  int addStream(const AVCodecContext& encoder, uint32_t tag);
  // Creates (or overwrites) the destination and writes the file header; false when it cannot.
  bool open(const std::string& path);
  // Writes one packet of a stream, its timestamps in timeBase; the packet is consumed.
  bool write(AVPacket& packet, int streamIndex, AVRational timeBase);
  // Writes the indexes and closes the file; the file stays complete as far as it was written.
  bool finish();
  bool isOpen() const { return opened_ && !finished_; }

 private:
  OutputContextPtr context_;
  bool opened_ = false;
  bool finished_ = false;
};

}  // namespace quorlane::platform::mediagraph
