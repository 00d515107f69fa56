#include "platform/mediastream/video_frame_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/bgr_scaler.h"
#include "platform/mediastream/media_library.h"

namespace quorlane::platform::mediastream {
namespace {
constexpr int64_t kSeekStepBack = 5'000'000;  // half a second, in 100-ns units
}  // namespace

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
  int64_t shownTime = -1;  // of the picture delivered last, 100-ns units from the stream's start
  bool draining = false;
  bool failed = false;  // the last picture could not be decoded or converted
  bool pendingFrame = false;  // frame holds a picture that seekTo found and nobody has read yet

  bool decodeNext();
  bool seekBefore(int64_t target);
  bool seekToBeginning();
  bool convertFrame();
  int64_t timeOfFrame() const;
};

int64_t VideoFrameReader::State::timeOfFrame() const {
  const int64_t stamp = frame->best_effort_timestamp;
  if (stamp == AV_NOPTS_VALUE) return shownTime < 0 ? 0 : shownTime + timePerFrame;
  const AVStream& stream = *format->streams[streamIndex];
  const int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  return std::max<int64_t>(0, av_rescale_q(stamp - start, stream.time_base, kHundredNanoseconds));
}

bool VideoFrameReader::State::decodeNext() {
  if (decodeNextFrame(*format, *decoder, streamIndex, *packet, *frame, draining)) return true;
  failed = !draining;  // the decoder gave up before the end of the file
  return false;
}

// Moves the demuxer to where decoding reaches the picture shown at target, and decodes the first
// picture from there into frame. Demuxers that search the file for time stamps (MPEG program
// streams) may land past the key picture before the target, or past the last one; then the search
// starts earlier, further back each time, and at last from the beginning of the file.
bool VideoFrameReader::State::seekBefore(int64_t target) {
  const AVStream& stream = *format->streams[streamIndex];
  const int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  int64_t stepBack = std::max<int64_t>(1, av_rescale_q(kSeekStepBack, kHundredNanoseconds, stream.time_base));
  for (int64_t at = target;; at = std::max(start, target - stepBack), stepBack *= 2) {
    const bool fromBeginning = at <= start;
    const bool moved = fromBeginning ? seekToBeginning() : av_seek_frame(format.get(), streamIndex, at, AVSEEK_FLAG_BACKWARD) >= 0;
    if (moved) {
      avcodec_flush_buffers(decoder.get());
      draining = false;
      if (decodeNext()) {
        const int64_t first = frame->best_effort_timestamp;
        if (fromBeginning || first == AV_NOPTS_VALUE || first <= target) return true;
        av_frame_unref(frame.get());
      } else if (fromBeginning) {
        return false;
      }
    } else if (fromBeginning) {
      return false;
    }
  }
}

bool VideoFrameReader::State::seekToBeginning() {
  if (!(format->iformat->flags & AVFMT_NO_BYTE_SEEK) && av_seek_frame(format.get(), -1, 0, AVSEEK_FLAG_BYTE) >= 0)
    return true;
  const AVStream& stream = *format->streams[streamIndex];
  const int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  return av_seek_frame(format.get(), streamIndex, start, AVSEEK_FLAG_BACKWARD) >= 0;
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
bool VideoFrameReader::failed() const { return state_->failed; }
int64_t VideoFrameReader::startTime() const {
  const AVFormatContext& format = *state_->format;
  const AVStream& stream = *format.streams[state_->streamIndex];
  if (stream.start_time == AV_NOPTS_VALUE) return 0;
  return std::max<int64_t>(0, timeFromFileStart(format, stream.start_time, stream.time_base));
}
int64_t VideoFrameReader::presentationTime() const { return std::max<int64_t>(0, state_->shownTime); }

bool VideoFrameReader::readNextFrame(uint8_t* topRow, ptrdiff_t rowStep) {
  State& s = *state_;
  s.failed = false;
  if (!s.pendingFrame && !s.decodeNext()) return false;
  s.pendingFrame = false;
  s.shownTime = s.timeOfFrame();
  const bool converted = s.convertFrame();
  av_frame_unref(s.frame.get());
  if (!converted) {
    s.failed = true;
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(s.width) * 4;
  for (int32_t row = 0; row < s.height; ++row) std::memcpy(topRow + row * rowStep, s.picture.data() + row * rowBytes, rowBytes);
  return true;
}

bool VideoFrameReader::seekTo(int64_t time) {
  State& s = *state_;
  const AVStream& stream = *s.format->streams[s.streamIndex];
  const int64_t target = av_rescale_q(time, kHundredNanoseconds, stream.time_base) +
                         (stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0);
  s.pendingFrame = false;
  s.shownTime = -1;
  if (!s.seekBefore(target)) return false;
  do {
    const int64_t shown = s.frame->best_effort_timestamp;
    if (shown == AV_NOPTS_VALUE || shown >= target) {
      s.pendingFrame = true;
      return true;
    }
    av_frame_unref(s.frame.get());
  } while (s.decodeNext());
  return false;
}

}  // namespace quorlane::platform::mediastream
