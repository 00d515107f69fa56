/*
 * Reads the first video stream of a file as pictures timed in 100-ns units from the stream's
 * start. State holds two frames. current is used by draw, drawYuv and pixelAspect. upcoming is
 * decoded one step ahead, so nextTime is known before advance is called. advance swaps the two and
 * decodes the next picture, and a picture without a stamp is placed one frame period after the one
 * before it. open decodes the first picture and advances to it, so an opened reader starts with a
 * current picture.
 */
#include "platform/mediastream/timed_frame_reader.h"

#include <bit>
#include <cstring>

#include "platform/bgr_scaler.h"
#include "platform/mediastream/media_library.h"

namespace quorlane::platform::mediastream {

struct TimedFrameReader::State {
  FormatContextPtr format;
  CodecContextPtr decoder;
  int streamIndex = -1;
  int32_t width = 0;
  int32_t height = 0;
  FramePtr current{av_frame_alloc()};
  FramePtr upcoming{av_frame_alloc()};
  PacketPtr packet{av_packet_alloc()};
  bool haveUpcoming = false;
  bool draining = false;
  int64_t origin = AV_NOPTS_VALUE;  // stream time of the first picture
  int64_t currentTime = 0;
  int64_t upcomingTime = 0;
  int64_t timePerFrame = 0;
  BgrScaler scaler;
  YuvScaler yuvScaler;

  const AVStream& stream() const { return *format->streams[streamIndex]; }
  // Decodes into `upcoming` and gives it a time after `after`.
  bool decodeUpcoming(int64_t after);
};

bool TimedFrameReader::State::decodeUpcoming(int64_t after) {
  // When decoding fails, haveUpcoming stays false, and that ends advance.
  haveUpcoming = decodeNextFrame(*format, *decoder, streamIndex, *packet, *upcoming, draining);
  if (!haveUpcoming) return false;
  const int64_t stamp = upcoming->best_effort_timestamp;
  if (stamp == AV_NOPTS_VALUE) {
    upcomingTime = after + timePerFrame;
    return true;
  }
  // open sets origin from the stream's start time when it is known; otherwise the first stamped
  // picture becomes the origin.
  if (origin == AV_NOPTS_VALUE) origin = stamp;
  // Time is counted from origin. With time base 1/90000, a stamp 3003 units past origin is
  // 333,666.67, which rounds to 333,667.
  upcomingTime = av_rescale_q(stamp - origin, stream().time_base, kHundredNanoseconds);
  return true;
}

TimedFrameReader::TimedFrameReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
TimedFrameReader::~TimedFrameReader() = default;

std::unique_ptr<TimedFrameReader> TimedFrameReader::open(const std::string& path) {
  auto state = std::make_unique<State>();
  if (!state->current || !state->upcoming || !state->packet) return nullptr;
  state->format = openMediaFile(path);
  if (!state->format) return nullptr;
  state->streamIndex = firstStreamOfType(*state->format, AVMEDIA_TYPE_VIDEO);
  if (state->streamIndex < 0) return nullptr;
  const AVStream& stream = state->stream();
  // A thread count of 0 lets the decoder choose, one thread per processor.
  state->decoder = openDecoder(stream, 0);
  if (!state->decoder) return nullptr;
  state->width = stream.codecpar->width;
  state->height = stream.codecpar->height;
  // Without a known size there is nothing to scale, so the file is refused.
  if (state->width <= 0 || state->height <= 0) return nullptr;
  state->timePerFrame = timePerFrameOf(stream);
  if (state->stream().start_time != AV_NOPTS_VALUE) state->origin = state->stream().start_time;
  for (unsigned i = 0; i < state->format->nb_streams; ++i)
    if (static_cast<int>(i) != state->streamIndex) state->format->streams[i]->discard = AVDISCARD_ALL;
  // The first picture becomes current; its time counts from the stream's start.
  if (!state->decodeUpcoming(-state->timePerFrame)) return nullptr;
  std::unique_ptr<TimedFrameReader> reader(new TimedFrameReader(std::move(state)));
  // advance moves the first picture into current and decodes the second, so nextTime is ready.
  reader->advance();
  return reader;
}

int32_t TimedFrameReader::width() const { return state_->width; }

std::optional<MediaSourceInfo> TimedFrameReader::describe(const std::string& path) const {
  return describeOpenMedia(*state_->format, path);
}
int32_t TimedFrameReader::height() const { return state_->height; }

PixelAspect TimedFrameReader::pixelAspect() const {
  const AVRational aspect =
      av_guess_sample_aspect_ratio(state_->format.get(), state_->format->streams[state_->streamIndex], state_->current.get());
  if (aspect.num <= 0 || aspect.den <= 0) return {};  // not known
  return {aspect.num, aspect.den};
}

double TimedFrameReader::framesPerSecond() const {
  // For example, 400,000 per frame gives 25 frames per second.
  return state_->timePerFrame > 0 ? 1e7 / static_cast<double>(state_->timePerFrame) : 0.0;
}

int64_t TimedFrameReader::startTime() const {
  const AVStream& stream = state_->stream();
  const int64_t first = state_->origin != AV_NOPTS_VALUE ? state_->origin : 0;
  return timeFromFileStart(*state_->format, first, stream.time_base);
}

std::optional<int64_t> TimedFrameReader::duration() const {
  return durationOf(*state_->format, state_->stream());
}

int64_t TimedFrameReader::currentTime() const { return state_->currentTime; }

std::optional<int64_t> TimedFrameReader::nextTime() const {
  if (!state_->haveUpcoming) return std::nullopt;
  return state_->upcomingTime;
}

bool TimedFrameReader::advance() {
  State& s = *state_;
  if (!s.haveUpcoming) return false;
  // Swapping reuses both frame objects. Unreffing upcoming then releases the previous current
  // picture's data.
  std::swap(s.current, s.upcoming);
  av_frame_unref(s.upcoming.get());
  s.currentTime = s.upcomingTime;
  // The result is not needed here: when no picture follows, haveUpcoming is false, so the next
  // advance returns false while current stays drawable.
  s.decodeUpcoming(s.currentTime);
  return true;
}

bool TimedFrameReader::draw(uint8_t* origin, ptrdiff_t rowStep, int32_t width, int32_t height,
                            bool clearFourthBytes) {
  // The scaler returns the number of rows it wrote, and anything other than the full height counts
  // as failure.
  if (state_->scaler.scale(*state_->current, width, height, AV_PIX_FMT_BGR0, origin, static_cast<int>(rowStep)) !=
      height)
    return false;
  if (clearFourthBytes) TimedFrameReader::clearFourthBytes(origin, rowStep, width, height);
  return true;
}

void TimedFrameReader::clearFourthBytes(uint8_t* origin, ptrdiff_t rowStep, int32_t width, int32_t height) {
  // The top byte of the little-endian word, cleared a word at a time so that the loop runs in
  // vector registers.
  static_assert(std::endian::native == std::endian::little);
  for (int32_t row = 0; row < height; ++row) {
    // rowStep is a signed byte count, so each row starts at its own offset.
    uint8_t* pixel = origin + row * rowStep;
    for (int32_t x = 0; x < width; ++x, pixel += 4) {
      uint32_t word;
      std::memcpy(&word, pixel, sizeof word);
      // The mask keeps the three low bytes, which are the first three in memory on a little-endian
      // machine, and zeroes the fourth.
      word &= 0x00FFFFFFu;
      std::memcpy(pixel, &word, sizeof word);
    }
  }
}

bool TimedFrameReader::holdsYuv() const { return platform::holdsYuv(*state_->current); }

bool TimedFrameReader::drawYuv(const YuvPlanes& planes, int32_t width, int32_t height, bool chromaLeft) {
  return state_->yuvScaler.scale(*state_->current, planes, width, height, chromaLeft);
}

}  // namespace quorlane::platform::mediastream
