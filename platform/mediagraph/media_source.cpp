/*
 * Opens a media file with a decoder for its first video and first audio stream, discards every
 * other stream, and fixes a timeline origin at the earliest known stream start. readPacket then
 * hands out only packets of those two streams and converts each packet's time to microseconds from
 * the origin. That time advances a position that never moves back.
 */
#include "platform/mediagraph/media_source.h"

#include <algorithm>

#include "platform/mediastream/media_library.h"

namespace quorlane::platform::mediagraph {
namespace {

namespace media = platform::mediastream;

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
constexpr int kDecoderThreads = 0;  // one per processor

DecodedStream decodedStream(const AVFormatContext& format, AVMediaType type) {
  DecodedStream decoded;
  const int index = media::firstStreamOfType(format, type);
  if (index < 0) return decoded;
  decoded.decoder = media::openDecoder(*format.streams[index], kDecoderThreads);
  // When the decoder cannot be opened, stream stays null, the DecodedStream tests false and the
  // stream is left out.
  if (decoded.decoder) decoded.stream = format.streams[index];
  return decoded;
}

// The earliest start time of the decoded streams, in microseconds.
int64_t originOf(const DecodedStream& video, const DecodedStream& audio) {
  int64_t origin = INT64_MAX;
  for (const DecodedStream* decoded : {&video, &audio}) {
    if (!*decoded || decoded->stream->start_time == AV_NOPTS_VALUE) continue;
    origin = std::min(origin, av_rescale_q(decoded->stream->start_time, decoded->stream->time_base, kMicroseconds));
  }
  // With no known start time the origin is 0. Example: video that starts at 1.4 s and audio at 1.0
  // s give an origin of 1,000,000, so the audio's first timestamp maps to 0.
  return origin == INT64_MAX ? 0 : origin;
}

}  // namespace

std::unique_ptr<MediaSource> MediaSource::open(const std::string& path) {
  std::unique_ptr<MediaSource> source(new MediaSource);
  source->format_ = media::openMediaFile(path);
  if (!source->format_) return nullptr;
  source->video_ = decodedStream(*source->format_, AVMEDIA_TYPE_VIDEO);
  source->audio_ = decodedStream(*source->format_, AVMEDIA_TYPE_AUDIO);
  if (!source->video_ && !source->audio_) return nullptr;
  // Packets of the streams left out are not even read.
  for (unsigned i = 0; i < source->format_->nb_streams; ++i) {
    AVStream* stream = source->format_->streams[i];
    if (stream != source->video_.stream && stream != source->audio_.stream) stream->discard = AVDISCARD_ALL;
  }
  source->origin_ = originOf(source->video_, source->audio_);
  const int64_t duration = source->format_->duration;
  // An unknown or non-positive duration is stored as 0, meaning unknown.
  source->duration_ = duration != AV_NOPTS_VALUE && duration > 0 ? duration : 0;
  return source;
}

int64_t MediaSource::timelineMicroseconds(const AVStream& stream, int64_t timestamp) const {
  return av_rescale_q(timestamp, stream.time_base, kMicroseconds) - origin_;
}

bool MediaSource::readPacket(AVPacket* packet) {
  for (;;) {
    if (av_read_frame(format_.get(), packet) < 0) return false;
    const AVStream* stream = format_->streams[packet->stream_index];
    if (stream == video_.stream || stream == audio_.stream) {
      // The position uses pts, or dts when pts is missing; a packet with neither leaves the
      // position unchanged.
      const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (time != AV_NOPTS_VALUE) position_ = std::max(position_, timelineMicroseconds(*stream, time));
      return true;
    }
    // A packet of any other stream is released here, and reading goes on.
    av_packet_unref(packet);
  }
}

}  // namespace quorlane::platform::mediagraph
