#pragma once
// The media graph: one pipeline of named stages from any file libavformat opens to an AVI file.
//
//   source and decoders
//     video: "Infinite Pin Tee" (preview) -> "Color Space Convert" -> "Time Correct" -> "Video Compress"
//     audio: "ACMWrapper" (resampler) -> "Time Correct" -> "Audio Compress"
//   both -> "AVI Mux" -> "File Writer"
//
// The time correctors stand before the compressors: pictures are repeated or dropped, and sound
// is padded or trimmed, while they are still whole, so predicted MPEG-4 pictures stay intact.
// The graph runs step by step on the caller's thread; each step moves one packet of the source
// through its chains.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mediagraph/audio_chain.h"
#include "platform/mediagraph/avi_multiplexer.h"
#include "platform/mediagraph/media_source.h"
#include "platform/mediagraph/video_chain.h"
#include "quorlane/preview_sink.h"

namespace quorlane::platform::mediagraph {

struct GraphRequest {
  std::string destination;
  std::string videoCompressor;  // FourCC handler text: "IV50", "Divx"
  int32_t audioFormatTag = 1;   // 1 PCM, 85 MPEG Layer-3
  const QuorlanePreviewSink* preview = nullptr;
};

class MediaGraph {
 public:
  // The source with its decoders; nullptr when the file cannot be opened or nothing in it can be
  // decoded.
  static std::unique_ptr<MediaGraph> render(const std::string& path);
  // A graph whose file is still open is ended as far as it was written.
  ~MediaGraph();
  MediaGraph(const MediaGraph&) = delete;
  MediaGraph& operator=(const MediaGraph&) = delete;

  bool hasVideo() const { return static_cast<bool>(source_->video()); }
  bool hasAudio() const { return static_cast<bool>(source_->audio()); }

  // Builds the compressor chains, the multiplexer and the file writer. False when no compressor
  // matches, a stage cannot be built, or the destination is the source or cannot be written; the
  // destination is created only when everything else is ready.
  bool build(const GraphRequest& request);
  // The stages built, in order.
  const std::vector<std::string>& stages() const { return stages_; }

  enum class Step { Running, Completed, Failed };
  // Moves the next packet through the chains; at the end of the source completes the file.
  Step run();

  // The timeline's length and how far the graph has come (microseconds); the length is 0 when
  // unknown.
  int64_t durationMicroseconds() const { return source_->durationMicroseconds(); }
  int64_t positionMicroseconds() const { return source_->positionMicroseconds(); }

 private:
  explicit MediaGraph(std::string path, std::unique_ptr<MediaSource> source);
  bool buildVideoChain(const GraphRequest& request);
  bool buildAudioChain(const GraphRequest& request);
  bool decode(DecodedStream& decoded, const AVPacket* packet);
  bool deliver(const DecodedStream& decoded, const AVFrame& frame);
  Step complete();

  std::string sourcePath_;
  std::unique_ptr<MediaSource> source_;
  std::unique_ptr<AviMultiplexer> multiplexer_;
  std::unique_ptr<VideoChain> video_;
  std::unique_ptr<AudioChain> audio_;
  std::vector<std::string> stages_;
  PacketPtr packet_{av_packet_alloc()};
  FramePtr frame_{av_frame_alloc()};
  bool ended_ = false;
};

}  // namespace quorlane::platform::mediagraph
