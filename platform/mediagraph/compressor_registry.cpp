#include "platform/mediagraph/compressor_registry.h"

#include <strings.h>

#include <array>

namespace quorlane::platform::mediagraph {
namespace {

struct VideoEntry {
  const char* handler;
  const char* encoderName;
  uint32_t streamTag;
  AVPixelFormat pixelFormat;
  int quantiser;
  int keyFrameInterval;
};

// "IV50": the intermediate that usually goes on to MPEG, near-lossless (luma PSNR above 40 dB) as
// full-range 4:2:0 JPEG pictures at quantiser 2. "Divx": MPEG-4 Part 2 at quantiser 3 with a key
// frame at least every 250 pictures, a copy that looks like its source at a fraction of its size.
constexpr std::array<VideoEntry, 2> kVideoEntries{{
    {"IV50", "mjpeg", MKTAG('M', 'J', 'P', 'G'), AV_PIX_FMT_YUVJ420P, 2, 1},
    {"Divx", "mpeg4", MKTAG('D', 'I', 'V', 'X'), AV_PIX_FMT_YUV420P, 3, 250},
}};

struct AudioEntry {
  int32_t formatTag;
  const char* encoderName;
  int64_t bitRatePerChannel;
};

// Tag 1: 16-bit PCM. Tag 85: MPEG Layer-3 through LAME at 96 kbit/s per channel (192 kbit/s stereo).
constexpr std::array<AudioEntry, 2> kAudioEntries{{
    {1, "pcm_s16le", 0},
    {85, "libmp3lame", 96000},
}};

}  // namespace

std::optional<VideoCompressor> findVideoCompressor(const std::string& handler) {
  for (const VideoEntry& entry : kVideoEntries) {
    if (strcasecmp(entry.handler, handler.c_str()) != 0) continue;
    const AVCodec* encoder = avcodec_find_encoder_by_name(entry.encoderName);
    if (encoder == nullptr) continue;
    return VideoCompressor{entry.handler, encoder, entry.streamTag, entry.pixelFormat, entry.quantiser,
                           entry.keyFrameInterval};
  }
  return std::nullopt;
}

std::optional<AudioCompressor> findAudioCompressor(int32_t formatTag) {
  for (const AudioEntry& entry : kAudioEntries) {
    if (entry.formatTag != formatTag) continue;
    const AVCodec* encoder = avcodec_find_encoder_by_name(entry.encoderName);
    if (encoder == nullptr) continue;
    return AudioCompressor{entry.formatTag, encoder, entry.bitRatePerChannel};
  }
  return std::nullopt;
}

}  // namespace quorlane::platform::mediagraph
