/*
 * Wraps a libavformat AVI output context whose calls must come in order: addStream while unopened,
 * open once to create the file and write its header, write for each packet, then finish; the
 * opened_ and finished_ flags refuse any call out of that order.
 */
#include "platform/mediagraph/avi_multiplexer.h"

namespace quorlane::platform::mediagraph {

AviMultiplexer::AviMultiplexer() {
  AVFormatContext* raw = nullptr;
  // Without the AVI format the context stays empty, so valid() is false and every other method
  // refuses.
  if (avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr) >= 0) context_.reset(raw);
}

int AviMultiplexer::addStream(const AVCodecContext& encoder, uint32_t tag) {
  if (!context_ || opened_) return -1;
  AVStream* stream = avformat_new_stream(context_.get(), nullptr);
  if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, &encoder) < 0) return -1;
  stream->codecpar->codec_tag = tag;
  stream->time_base = encoder.time_base;
  if (encoder.codec_type == AVMEDIA_TYPE_VIDEO) {
    stream->avg_frame_rate = encoder.framerate;
    stream->sample_aspect_ratio = encoder.sample_aspect_ratio;
  }
  return stream->index;
}

bool AviMultiplexer::open(const std::string& path) {
  if (!context_ || opened_ || context_->nb_streams == 0) return false;
  if (avio_open(&context_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(context_.get(), nullptr) < 0) {
    // A failed header closes the file that avio_open just created, so no handle stays open.
    avio_closep(&context_->pb);
    return false;
  }
  opened_ = true;
  return true;
}

bool AviMultiplexer::write(AVPacket& packet, int streamIndex, AVRational timeBase) {
  if (!isOpen()) {
    av_packet_unref(&packet);
    return false;
  }
  packet.stream_index = streamIndex;
  av_packet_rescale_ts(&packet, timeBase, context_->streams[streamIndex]->time_base);
  return av_interleaved_write_frame(context_.get(), &packet) >= 0;
}

bool AviMultiplexer::finish() {
  if (!isOpen()) return false;
  // Set before the trailer is written, so even a failed finish counts and a second call is
  // refused.
  finished_ = true;
  const bool trailer = av_write_trailer(context_.get()) >= 0;
  const bool closed = avio_closep(&context_->pb) >= 0;
  return trailer && closed;
}

}  // namespace quorlane::platform::mediagraph
