/*
 * Helpers the stream readers share: opening a file, choosing a stream, opening its decoder, and
 * converting stream times and rates to 100-ns units. decodeNextFrame drives the decoder's send and
 * receive loop, pulling packets for one stream only and switching to draining at the end of the
 * file. The caller keeps the packet, the frame and the draining flag between calls, and each
 * decoded frame is returned in the caller's frame.
 */
#include "platform/mediastream/media_library.h"

#include <mutex>

#include "platform/libav_log.h"

namespace quorlane::platform::mediastream {

FormatContextPtr openMediaFile(const std::string& path) {
  // call_once runs the log setup once per process, even when files are opened from several
  // threads.
  static std::once_flag quiet;
  std::call_once(quiet, keepLibraryLogOffTerminal);

  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  FormatContextPtr context(raw);
  // On failure, the owning pointer closes the opened input when it goes out of scope.
  if (avformat_find_stream_info(context.get(), nullptr) < 0) return nullptr;
  return context;
}

int firstStreamOfType(const AVFormatContext& context, AVMediaType type) {
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    const AVStream& stream = *context.streams[i];
    if (stream.codecpar->codec_type == type && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

CodecContextPtr openDecoder(const AVStream& stream, int threadCount) {
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) return nullptr;
  decoder->thread_count = threadCount;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  return decoder;
}

bool decodeNextFrame(AVFormatContext& format, AVCodecContext& decoder, int streamIndex, AVPacket& packet,
                     AVFrame& frame, bool& draining) {
  // EAGAIN means the decoder needs input, and any other error ends the stream. Packets of other
  // streams are released and skipped. The result of sending is not checked, so a rejected packet
  // only leads to another receive. Once draining, receive gives the remaining frames and then
  // fails, which returns false.
  for (;;) {
    const int received = avcodec_receive_frame(&decoder, &frame);
    if (received == 0) return true;
    if (received != AVERROR(EAGAIN) || draining) return false;
    bool sent = false;
    while (!sent) {
      if (av_read_frame(&format, &packet) < 0) {
        draining = true;
        avcodec_send_packet(&decoder, nullptr);
        sent = true;
      } else {
        if (packet.stream_index == streamIndex) {
          avcodec_send_packet(&decoder, &packet);
          sent = true;
        }
        av_packet_unref(&packet);
      }
    }
  }
}

int64_t timePerFrameOf(const AVStream& stream) {
  AVRational rate = stream.avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream.r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return 0;
  // The period is rounded down. For example, 30000/1001 gives 10,010,000,000 / 30000 = 333,666.
  return int64_t{10'000'000} * rate.den / rate.num;
}

int64_t timeFromFileStart(const AVFormatContext& context, int64_t streamTime, AVRational timeBase) {
  const int64_t fileStart = context.start_time != AV_NOPTS_VALUE ? context.start_time : 0;
  // The file's start, given in microseconds, is subtracted. A stream start of 900000 in 1/90000 is
  // 10,000,000, and a file start of 1,000,000 µs is also 10,000,000, so the result is 0.
  return av_rescale_q(streamTime, timeBase, kHundredNanoseconds) -
         av_rescale_q(fileStart, AV_TIME_BASE_Q, kHundredNanoseconds);
}

std::optional<int64_t> durationOf(const AVFormatContext& context, const AVStream& stream) {
  // A zero or negative duration counts as unknown, the same as a missing one.
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
    return av_rescale_q(stream.duration, stream.time_base, kHundredNanoseconds);
  if (context.duration != AV_NOPTS_VALUE && context.duration > 0)
    return av_rescale_q(context.duration, AV_TIME_BASE_Q, kHundredNanoseconds);
  return std::nullopt;
}

}  // namespace quorlane::platform::mediastream
