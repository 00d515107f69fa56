#include "platform/mediagraph/encoder_output.h"

namespace quorlane::platform::mediagraph {

bool encodeInto(AVCodecContext& encoder, const AVFrame* frame, AviMultiplexer& multiplexer, int streamIndex) {
  if (avcodec_send_frame(&encoder, frame) < 0) return false;
  PacketPtr packet(av_packet_alloc());
  if (!packet) return false;
  for (;;) {
    const int received = avcodec_receive_packet(&encoder, packet.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) return false;
    // An AVI stream has no start time of its own: the encoder's priming samples (MP3) start the
    // stream at 0 instead of before it, so the multiplexer does not shift the other stream.
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += encoder.initial_padding;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += encoder.initial_padding;
    if (!multiplexer.write(*packet, streamIndex, encoder.time_base)) return false;
  }
}

}  // namespace quorlane::platform::mediagraph
