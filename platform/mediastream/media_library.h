#pragma once
// Small RAII owners of the media library's objects, shared by the media stream readers.
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace quorlane::platform::mediastream {

struct FormatContextCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;

struct CodecContextFreer {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;

struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

// Opens a file with the demuxer that recognises it and reads its stream parameters; nullptr when
// no demuxer takes it. Keeps the library's own messages off the terminal.
FormatContextPtr openMediaFile(const std::string& path);

// The first stream of the given kind (cover pictures do not count), or -1.
int firstStreamOfType(const AVFormatContext& context, AVMediaType type);

// A decoder set up for one stream, or nullptr when none is available.
CodecContextPtr openDecoder(const AVStream& stream);

}  // namespace quorlane::platform::mediastream
