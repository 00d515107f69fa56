#include "pellucor/quicktime_support.h"

#include <cstring>

#include "pellucor/pellucor.h"
#include "platform/mediastream/media_library.h"

namespace quorlane::pellucor {
namespace {

namespace media = platform::mediastream;

// The demuxer names FFmpeg gives QuickTime/MP4 files and Flash files.
constexpr const char* kQuickTimeDemuxer = "mov";
constexpr const char* kFlashDemuxer = "swf";

bool demuxerIs(const AVFormatContext& context, const char* family) {
  // The QuickTime demuxer's name lists its family ("mov,mp4,m4a,3gp,3g2,mj2").
  const char* name = context.iformat->name;
  const size_t length = std::strlen(family);
  return std::strncmp(name, family, length) == 0 && (name[length] == '\0' || name[length] == ',');
}

bool hasDecodableStream(const AVFormatContext& context) {
  for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
    const int index = media::firstStreamOfType(context, type);
    if (index >= 0 && media::openDecoder(*context.streams[index]) != nullptr) return true;
  }
  return false;
}

}  // namespace

int32_t quickTimeStatus() {
  const bool reading = av_find_input_format(kQuickTimeDemuxer) != nullptr &&
                       avcodec_find_decoder(AV_CODEC_ID_H264) != nullptr &&
                       avcodec_find_decoder(AV_CODEC_ID_MPEG4) != nullptr &&
                       avcodec_find_decoder(AV_CODEC_ID_AAC) != nullptr;
  if (!reading) return PELLUCOR_STATUS_MISSING;
  const bool writing = av_guess_format("avi", nullptr, nullptr) != nullptr &&
                       avcodec_find_encoder(AV_CODEC_ID_MJPEG) != nullptr &&
                       avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE) != nullptr;
  return writing ? PELLUCOR_STATUS_READY : PELLUCOR_STATUS_INCOMPLETE;
}

bool isConvertibleQuickTimeFile(const std::string& path) {
  const platform::FormatContextPtr context = media::openMediaFile(path);
  if (!context) return false;
  if (!demuxerIs(*context, kQuickTimeDemuxer) && !demuxerIs(*context, kFlashDemuxer)) return false;
  return hasDecodableStream(*context);
}

}  // namespace quorlane::pellucor
