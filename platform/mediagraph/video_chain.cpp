/*
 * Builds and runs one video branch of the graph. build opens an encoder at the source's nominal
 * rate, asks the multiplexer for a stream, and only when both succeed constructs the chain. take
 * sends each picture to the preview and converts it to the encoder's size and pixel format. It
 * then holds the picture until the next picture's frame slot is known, and the time corrector
 * turns that slot into a count of how many times the held picture is encoded. finish writes the
 * last held picture and drains the encoder. Output stamps are a running count of written frames,
 * so the written stream has a constant rate.
 */
#include "platform/mediagraph/video_chain.h"

#include <algorithm>

#include "platform/mediagraph/encoder_output.h"

namespace quorlane::platform::mediagraph {
namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
constexpr AVRational kDefaultRate{25, 1};
constexpr int kLargestTimeBase = 65535;  // MPEG-4 Part 2 codes its time base in 16 bits

// Only rates from 1 to 240 per second with positive terms pass. Anything else, such as 0/0 for an
// unknown rate or a 90000/1 tick rate, falls through to the next candidate.
bool plausibleRate(AVRational rate) { return rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 1 && av_q2d(rate) <= 240; }

CodecContextPtr openVideoEncoder(const VideoCompressor& compressor, const AVStream& stream, AVRational rate) {
  CodecContextPtr encoder(avcodec_alloc_context3(compressor.encoder));
  if (!encoder) return nullptr;
  encoder->width = stream.codecpar->width;
  encoder->height = stream.codecpar->height;
  encoder->pix_fmt = compressor.pixelFormat;
  encoder->color_range = compressor.pixelFormat == AV_PIX_FMT_YUVJ420P ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  encoder->sample_aspect_ratio = stream.sample_aspect_ratio.num > 0 ? stream.sample_aspect_ratio
                                                                     : stream.codecpar->sample_aspect_ratio;
  // The time base is the inverse of the rate, so one encoder tick is one frame and matches the
  // frame counter that writeHeld uses as pts. For example, 30000/1001 gives 1001/30000.
  encoder->time_base = av_inv_q(rate);
  encoder->framerate = rate;
  encoder->gop_size = compressor.keyFrameInterval;
  encoder->max_b_frames = 0;
  encoder->codec_tag = compressor.streamTag;
  // QSCALE makes the encoder use a fixed quantiser taken from global_quality, which is in lambda
  // units, hence the multiplication by FF_QP2LAMBDA. writeHeld also copies it into every frame.
  encoder->flags |= AV_CODEC_FLAG_QSCALE;
  encoder->global_quality = compressor.quantiser * FF_QP2LAMBDA;
  encoder->thread_count = 0;  // one per processor
  // This is checked before opening, so a stream whose size is not known gives nullptr rather than
  // reaching avcodec_open2.
  if (encoder->width <= 0 || encoder->height <= 0) return nullptr;
  if (avcodec_open2(encoder.get(), compressor.encoder, nullptr) < 0) return nullptr;
  return encoder;
}

}  // namespace

AVRational nominalFrameRate(const AVStream& stream) {
  AVRational rate = plausibleRate(stream.avg_frame_rate) ? stream.avg_frame_rate
                    : plausibleRate(stream.r_frame_rate) ? stream.r_frame_rate
                                                         : kDefaultRate;
  // No term may exceed 65535. 30000/1001 is kept as it is, while 120000/1001 has no common factor
  // and is replaced by a close fraction with smaller terms.
  av_reduce(&rate.num, &rate.den, rate.num, rate.den, kLargestTimeBase);
  return rate;
}

// The initialiser list reads converter_'s size and format and rate_ from encoder_. This works only
// because encoder_ is declared before converter_ and rate_ in the class.
VideoChain::VideoChain(const QuorlanePreviewSink* preview, CodecContextPtr encoder, AviMultiplexer& multiplexer,
                       int stream)
    : tee_(preview),
      encoder_(std::move(encoder)),
      converter_(encoder_->width, encoder_->height, encoder_->pix_fmt),
      multiplexer_(multiplexer),
      streamIndex_(stream),
      rate_(encoder_->framerate) {}

std::unique_ptr<VideoChain> VideoChain::build(const AVStream& stream, const VideoCompressor& compressor,
                                              const QuorlanePreviewSink* preview, AviMultiplexer& multiplexer) {
  CodecContextPtr encoder = openVideoEncoder(compressor, stream, nominalFrameRate(stream));
  if (!encoder) return nullptr;
  // The multiplexer is given the opened encoder. A negative index means it refused the stream.
  const int index = multiplexer.addStream(*encoder, compressor.streamTag);
  if (index < 0) return nullptr;
  return std::unique_ptr<VideoChain>(new VideoChain(preview, std::move(encoder), multiplexer, index));
}

bool VideoChain::take(const AVFrame& picture, int64_t time) {
  tee_.show(picture);
  FramePtr converted = converter_.convert(picture);
  if (!converted) return true;  // a picture that cannot be converted is left out
  // The time is rescaled from microseconds to frame units and rounded to the nearest. At 25/1, a
  // time of 80000 gives slot 2. A negative result is clamped to 0, and an unknown time takes the
  // slot after the previous one.
  const int64_t slot =
      time == AV_NOPTS_VALUE
          ? lastSlot_ + 1
          : std::max<int64_t>(0, av_rescale_q_rnd(time, kMicroseconds, av_inv_q(rate_),
                                                  static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)));
  // The new slot tells the corrector how many times the previous picture must be written. The new
  // picture then becomes the held one, so each picture is encoded only after its successor
  // arrives.
  const bool written = writeHeld(corrector_.arrive(slot));
  held_ = std::move(converted);
  lastSlot_ = slot;
  return written;
}

bool VideoChain::finish() {
  // The held picture is written as if one more picture followed in the next slot.
  const bool written = writeHeld(corrector_.finish(lastSlot_ + 1));
  held_.reset();
  // A null frame drains the encoder. Draining runs even when the held writes failed, and the
  // result is true only when both succeed.
  return encodeInto(*encoder_, nullptr, multiplexer_, streamIndex_) && written;
}

bool VideoChain::writeHeld(int64_t times) {
  for (int64_t i = 0; i < times; ++i) {
    // pts counts written frames, not slots, so each repeat advances by exactly one frame period.
    held_->pts = framesWritten_++;
    held_->quality = encoder_->global_quality;
    // With no type set, the encoder picks the frame types itself, placing key frames by gop_size.
    held_->pict_type = AV_PICTURE_TYPE_NONE;
    if (!encodeInto(*encoder_, held_.get(), multiplexer_, streamIndex_)) return false;
  }
  return true;
}

}  // namespace quorlane::platform::mediagraph
