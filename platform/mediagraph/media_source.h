#pragma once
// The graph's source: a file that libavformat opens, with a decoder for its first video and its
// first audio stream. A stream without a decoder is left out, as a renderer that could not be
// connected; the source still opens while one stream can be decoded.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/libav_owners.h"

namespace quorlane::platform::mediagraph {

struct DecodedStream {
  const AVStream* stream = nullptr;  // nullptr: the source has no such stream it can decode
  CodecContextPtr decoder;
  explicit operator bool() const { return stream != nullptr; }
};

class MediaSource {
 public:
  // nullptr when the file cannot be opened or holds no video or audio stream that can be decoded.
  static std::unique_ptr<MediaSource> open(const std::string& path);

  DecodedStream& video() { return video_; }
  DecodedStream& audio() { return audio_; }
  const DecodedStream& video() const { return video_; }
  const DecodedStream& audio() const { return audio_; }

  // The timeline: its origin (the earliest start of the streams) and its length, in microseconds;
  // the length is 0 when the file does not tell.
  int64_t originMicroseconds() const { return origin_; }
  int64_t durationMicroseconds() const { return duration_; }
  // A stream timestamp as microseconds from the origin.
  int64_t timelineMicroseconds(const AVStream& stream, int64_t timestamp) const;

  // The next packet of a decoded stream; false at the end of the file (a read error ends it too).
  bool readPacket(AVPacket* packet);
  // How far the reading has come on the timeline (microseconds, never going back).
  int64_t positionMicroseconds() const { return position_; }

 private:
  MediaSource() = default;
  FormatContextPtr format_;
  DecodedStream video_;
  DecodedStream audio_;
  int64_t origin_ = 0;
  int64_t duration_ = 0;
  int64_t position_ = 0;
};

}  // namespace quorlane::platform::mediagraph
