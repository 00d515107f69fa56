/*
 * Assembles and runs the conversion. render opens the source, and build adds the multiplexer, a
 * chain for each decoded stream and finally the destination file. Each run call reads one packet,
 * decodes it and hands every frame to its chain with a timeline time. At the end of the source,
 * complete drains the decoders and the chains and closes the file. Once ended_ is set, run answers
 * only Failed.
 */
#include "platform/mediagraph/media_graph.h"

#include "platform/files.h"
#include "platform/mediagraph/compressor_registry.h"

namespace quorlane::platform::mediagraph {

MediaGraph::MediaGraph(std::string path, std::unique_ptr<MediaSource> source)
    : sourcePath_(std::move(path)), source_(std::move(source)) {}

MediaGraph::~MediaGraph() {
  // Closes a file that an unfinished run left open; finish refuses by itself when the file was
  // already finished or never opened.
  if (multiplexer_) multiplexer_->finish();
}

std::unique_ptr<MediaGraph> MediaGraph::render(const std::string& path) {
  std::unique_ptr<MediaSource> source = MediaSource::open(path);
  if (!source) return nullptr;
  std::unique_ptr<MediaGraph> graph(new MediaGraph(path, std::move(source)));
  // The packet and frame members are allocated with the object, and a failed allocation makes
  // render fail.
  if (!graph->packet_ || !graph->frame_) return nullptr;
  return graph;
}

bool MediaGraph::buildVideoChain(const GraphRequest& request) {
  const std::optional<VideoCompressor> compressor = findVideoCompressor(request.videoCompressor);
  if (!compressor) return false;
  video_ = VideoChain::build(*source_->video().stream, *compressor, request.preview, *multiplexer_);
  if (!video_) return false;
  stages_.insert(stages_.end(), {"Infinite Pin Tee", "Color Space Convert", "Time Correct", "Video Compress"});
  return true;
}

bool MediaGraph::buildAudioChain(const GraphRequest& request) {
  const std::optional<AudioCompressor> compressor = findAudioCompressor(request.audioFormatTag);
  if (!compressor) return false;
  audio_ = AudioChain::build(*source_->audio().stream, *compressor, *multiplexer_);
  if (!audio_) return false;
  stages_.insert(stages_.end(), {"ACMWrapper", "Time Correct", "Audio Compress"});
  return true;
}

bool MediaGraph::build(const GraphRequest& request) {
  // A graph is built only once: a multiplexer that already exists means build has run. Writing
  // onto the source file itself is refused before anything is created.
  if (multiplexer_ || request.destination.empty() || sameFile(sourcePath_, request.destination)) return false;
  stages_.clear();
  multiplexer_ = std::make_unique<AviMultiplexer>();
  if (!multiplexer_->valid()) return false;
  if (hasVideo() && !buildVideoChain(request)) return false;
  if (hasAudio() && !buildAudioChain(request)) return false;
  stages_.insert(stages_.end(), {"AVI Mux", "File Writer"});
  // By now the chains have added their streams; open refuses a multiplexer that has none.
  return multiplexer_->open(request.destination);
}

bool MediaGraph::deliver(const DecodedStream& decoded, const AVFrame& frame) {
  const int64_t timestamp = frame.best_effort_timestamp;
  const int64_t time =
      timestamp == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : source_->timelineMicroseconds(*decoded.stream, timestamp);
  if (&decoded == &source_->video()) return video_->take(frame, time);
  return audio_->take(frame, time);
}

// Sends a packet (nullptr: the end of the stream) to the stream's decoder and delivers every frame
// it has ready. A damaged packet is skipped.
bool MediaGraph::decode(DecodedStream& decoded, const AVPacket* packet) {
  // The send result is ignored: a rejected packet just yields no frames, and the loop below still
  // drains whatever is ready.
  avcodec_send_packet(decoded.decoder.get(), packet);
  for (;;) {
    const int received = avcodec_receive_frame(decoded.decoder.get(), frame_.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    // While draining (packet null), a decoding error fails the step instead.
    if (received < 0) return packet != nullptr;  // a decoding error: go on with the next packet
    const bool delivered = deliver(decoded, *frame_);
    // The one frame member is reused for every frame, so it is released before the next receive or
    // the return.
    av_frame_unref(frame_.get());
    if (!delivered) return false;
  }
}

MediaGraph::Step MediaGraph::complete() {
  ended_ = true;
  bool ok = true;
  // Each chain drains its decoder before flushing its own stages. ok is combined last, so a failed
  // video chain still lets the audio chain and the multiplexer finish.
  if (video_) ok = decode(source_->video(), nullptr) && video_->finish() && ok;
  if (audio_) ok = decode(source_->audio(), nullptr) && audio_->finish() && ok;
  ok = multiplexer_->finish() && ok;
  return ok ? Step::Completed : Step::Failed;
}

MediaGraph::Step MediaGraph::run() {
  if (ended_ || !multiplexer_ || !multiplexer_->isOpen()) return Step::Failed;
  // The end of the file and a read error both lead to completing the file.
  if (!source_->readPacket(packet_.get())) return complete();
  DecodedStream* decoded = nullptr;
  if (video_ && packet_->stream_index == source_->video().stream->index) decoded = &source_->video();
  if (audio_ && packet_->stream_index == source_->audio().stream->index) decoded = &source_->audio();
  // A packet that matches no built chain is dropped, and the step still counts as Running.
  const bool ok = decoded == nullptr || decode(*decoded, packet_.get());
  av_packet_unref(packet_.get());
  if (ok) return Step::Running;
  ended_ = true;
  // Closing here keeps what was already written readable, and ended_ makes every later run fail at
  // once.
  multiplexer_->finish();
  return Step::Failed;
}

}  // namespace quorlane::platform::mediagraph
