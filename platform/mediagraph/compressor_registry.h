#pragma once
// The compressors a conversion can choose from: FFmpeg's encoders that are present, found the way
// the installed compressors are found, by their FourCC handler text (video) or their audio format
// tag (audio), compared ignoring case. No Indeo encoder exists: "IV50" stands for Motion JPEG.
#include <cstdint>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace quorlane::platform::mediagraph {

struct VideoCompressor {
  const char* handler;      // the FourCC handler text it answers to
  const AVCodec* encoder;
  uint32_t streamTag;       // the FourCC the AVI stream is tagged with
  AVPixelFormat pixelFormat;
  int quantiser;            // fixed quantiser scale of every picture
  int keyFrameInterval;
};

struct AudioCompressor {
  int32_t formatTag;        // the audio format tag it answers to (and writes)
  const AVCodec* encoder;
  int64_t bitRate;          // per channel, 0 for uncompressed
};

// The video compressor whose handler matches the text, when its encoder is present.
std::optional<VideoCompressor> findVideoCompressor(const std::string& handler);
// The audio compressor with the format tag, when its encoder is present.
std::optional<AudioCompressor> findAudioCompressor(int32_t formatTag);

}  // namespace quorlane::platform::mediagraph
