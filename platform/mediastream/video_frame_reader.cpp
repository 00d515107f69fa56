#include "platform/mediastream/video_frame_reader.h"

#include <cstring>
#include <vector>

#include "platform/bgr_scaler.h"
#include "platform/mediastream/media_library.h"

namespace quorlane::platform::mediastream {

struct VideoFrameReader::State {
  FormatContextPtr format;
  CodecContextPtr decoder;
  int streamIndex = -1;
  int32_t width = 0;
  int32_t height = 0;
  int64_t timePerFrame = 0;
  FramePtr frame{av_frame_alloc()};
  PacketPtr packet{av_packet_alloc()};
  BgrScaler scaler;
  std::vector<uint8_t> picture;  // top row first, width x 4 bytes per row
  bool draining = false;
  bool pendingFrame = false;  // frame holds a picture that seekTo found and nobody has read yet

  bool decodeNext();
  bool convertFrame();
};

bool VideoFrameReader::State::decodeNext() {
  return decodeNextFrame(*format, *decoder, streamIndex, *packet, *frame, draining);
}

bool VideoFrameReader::State::convertFrame() {
  if (scaler.scale(*frame, width, height, AV_PIX_FMT_BGR0, picture.data(), width * 4) != height) return false;
  for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 0;
  return true;
}

VideoFrameReader::VideoFrameReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoFrameReader::~VideoFrameReader() = default;

std::unique_ptr<VideoFrameReader> VideoFrameReader::open(const std::string& path) {
  auto state = std::make_unique<State>();
  if (!state->frame || !state->packet) return nullptr;
  state->format = openMediaFile(path);
  if (!state->format) return nullptr;
  state->streamIndex = firstStreamOfType(*state->format, AVMEDIA_TYPE_VIDEO);
  if (state->streamIndex < 0) return nullptr;
  const AVStream& stream = *state->format->streams[state->streamIndex];
  state->decoder = openDecoder(stream);
  if (!state->decoder) return nullptr;
  state->width = stream.codecpar->width;
  state->height = stream.codecpar->height;
  if (state->width <= 0 || state->height <= 0) return nullptr;
  state->timePerFrame = timePerFrameOf(stream);
  state->picture.resize(static_cast<size_t>(state->width) * state->height * 4);
  return std::unique_ptr<VideoFrameReader>(new VideoFrameReader(std::move(state)));
}

int32_t VideoFrameReader::width() const { return state_->width; }
int32_t VideoFrameReader::height() const { return state_->height; }
int64_t VideoFrameReader::timePerFrame() const { return state_->timePerFrame; }

bool VideoFrameReader::readNextFrame(uint8_t* topRow, ptrdiff_t rowStep) {
  State& s = *state_;
  if (!s.pendingFrame && !s.decodeNext()) return false;
  s.pendingFrame = false;
  const bool converted = s.convertFrame();
  av_frame_unref(s.frame.get());
  if (!converted) return false;
  const size_t rowBytes = static_cast<size_t>(s.width) * 4;
  for (int32_t row = 0; row < s.height; ++row) std::memcpy(topRow + row * rowStep, s.picture.data() + row * rowBytes, rowBytes);
  return true;
}

bool VideoFrameReader::seekTo(int64_t time) {
  State& s = *state_;
  const AVStream& stream = *s.format->streams[s.streamIndex];
  const int64_t target = av_rescale_q(time, AVRational{1, 10'000'000}, stream.time_base) +
                         (stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0);
  if (av_seek_frame(s.format.get(), s.streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
  avcodec_flush_buffers(s.decoder.get());
  s.draining = false;
  s.pendingFrame = false;
  while (s.decodeNext()) {
    const int64_t shown = s.frame->best_effort_timestamp;
    if (shown == AV_NOPTS_VALUE || shown >= target) {
      s.pendingFrame = true;
      return true;
    }
    av_frame_unref(s.frame.get());
  }
  return false;
}

}  // namespace quorlane::platform::mediastream
