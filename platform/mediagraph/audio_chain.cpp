#include "platform/mediagraph/audio_chain.h"

#include <algorithm>
#include <vector>

#include "platform/mediagraph/encoder_output.h"

namespace quorlane::platform::mediagraph {
namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
constexpr int kVariableBlockSize = 2048;  // samples per block for encoders that take any count
constexpr int kSilenceChunk = 8192;        // silence is queued in pieces of at most this many samples
constexpr int kToleranceDivisor = 100;     // timing differences up to 10 ms are left alone

// The source's rate when the encoder takes it, else the nearest rate it takes.
int outputRate(const AVCodec& codec, int sourceRate) {
  if (codec.supported_samplerates == nullptr) return sourceRate;
  int best = 0;
  for (const int* rate = codec.supported_samplerates; *rate != 0; ++rate) {
    if (best == 0 || std::abs(*rate - sourceRate) < std::abs(best - sourceRate)) best = *rate;
  }
  return best;
}

CodecContextPtr openAudioEncoder(const AudioCompressor& compressor, const AVStream& stream) {
  const AVCodecParameters& source = *stream.codecpar;
  if (source.sample_rate <= 0) return nullptr;
  CodecContextPtr encoder(avcodec_alloc_context3(compressor.encoder));
  if (!encoder) return nullptr;
  const int channels = std::clamp(source.ch_layout.nb_channels, 1, 2);
  av_channel_layout_default(&encoder->ch_layout, channels);
  encoder->sample_rate = outputRate(*compressor.encoder, source.sample_rate);
  encoder->sample_fmt =
      compressor.encoder->sample_fmts != nullptr ? compressor.encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  encoder->time_base = AVRational{1, encoder->sample_rate};
  encoder->bit_rate = compressor.bitRate * channels;
  encoder->codec_tag = static_cast<unsigned>(compressor.formatTag);
  if (avcodec_open2(encoder.get(), compressor.encoder, nullptr) < 0) return nullptr;
  return encoder;
}

}  // namespace

AudioChain::AudioChain(CodecContextPtr encoder, AviMultiplexer& multiplexer, int stream)
    : encoder_(std::move(encoder)),
      multiplexer_(multiplexer),
      streamIndex_(stream),
      blockSize_(encoder_->frame_size > 0 ? encoder_->frame_size : kVariableBlockSize),
      queue_(av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, blockSize_)),
      corrector_(encoder_->sample_rate / kToleranceDivisor) {}

AudioChain::~AudioChain() { av_channel_layout_uninit(&resamplerInput_); }

std::unique_ptr<AudioChain> AudioChain::build(const AVStream& stream, const AudioCompressor& compressor,
                                              AviMultiplexer& multiplexer) {
  CodecContextPtr encoder = openAudioEncoder(compressor, stream);
  if (!encoder) return nullptr;
  const int index = multiplexer.addStream(*encoder, static_cast<uint32_t>(compressor.formatTag));
  if (index < 0) return nullptr;
  std::unique_ptr<AudioChain> chain(new AudioChain(std::move(encoder), multiplexer, index));
  return chain->queue_ ? std::move(chain) : nullptr;
}

// (Re)makes the resampler when the decoded format changes.
bool AudioChain::prepareResampler(const AVFrame& block) {
  AVChannelLayout input{};
  if (block.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&input, block.ch_layout.nb_channels);
  } else if (av_channel_layout_copy(&input, &block.ch_layout) < 0) {
    return false;
  }
  const bool same = resampler_ && av_channel_layout_compare(&input, &resamplerInput_) == 0 &&
                    block.sample_rate == resamplerInputRate_ && block.format == resamplerInputFormat_;
  if (same) {
    av_channel_layout_uninit(&input);
    return true;
  }
  SwrContext* raw = nullptr;
  const bool made = swr_alloc_set_opts2(&raw, &encoder_->ch_layout, encoder_->sample_fmt, encoder_->sample_rate,
                                        &input, static_cast<AVSampleFormat>(block.format), block.sample_rate, 0,
                                        nullptr) >= 0;
  resampler_.reset(raw);
  av_channel_layout_uninit(&resamplerInput_);
  resamplerInput_ = input;
  resamplerInputRate_ = block.sample_rate;
  resamplerInputFormat_ = block.format;
  return made && swr_init(resampler_.get()) >= 0;
}

bool AudioChain::take(const AVFrame& block, int64_t time) {
  if (block.nb_samples <= 0 || block.sample_rate <= 0) return true;
  if (!prepareResampler(block)) return false;
  const int rate = encoder_->sample_rate;
  // Where the resampler's output of this block starts: the block's own start less what the
  // resampler still holds of earlier blocks.
  const int64_t start = time == AV_NOPTS_VALUE
                            ? corrector_.samplesWritten()
                            : av_rescale_q(time, kMicroseconds, AVRational{1, rate}) -
                                  swr_get_delay(resampler_.get(), rate);
  const int capacity = swr_get_out_samples(resampler_.get(), block.nb_samples);
  if (capacity < 0) return false;
  uint8_t** planes = nullptr;
  if (av_samples_alloc_array_and_samples(&planes, nullptr, encoder_->ch_layout.nb_channels, std::max(capacity, 1),
                                         encoder_->sample_fmt, 0) < 0)
    return false;
  const int count = swr_convert(resampler_.get(), planes, capacity, const_cast<const uint8_t**>(block.extended_data),
                                block.nb_samples);
  bool ok = count >= 0;
  if (ok && count > 0) {
    const AudioTimeCorrector::Placement placement = corrector_.place(start, count);
    ok = appendSilence(placement.silence) && appendSamples(planes, count, static_cast<int>(placement.skip)) &&
         compressQueued(false);
  }
  av_freep(&planes[0]);
  av_freep(&planes);
  return ok;
}

bool AudioChain::appendSilence(int64_t samples) {
  if (samples <= 0) return true;
  const int channels = encoder_->ch_layout.nb_channels;
  uint8_t** planes = nullptr;
  const int chunk = static_cast<int>(std::min<int64_t>(samples, kSilenceChunk));
  if (av_samples_alloc_array_and_samples(&planes, nullptr, channels, chunk, encoder_->sample_fmt, 0) < 0) return false;
  av_samples_set_silence(planes, 0, chunk, channels, encoder_->sample_fmt);
  bool ok = true;
  for (int64_t left = samples; ok && left > 0; left -= chunk) {
    ok = appendSamples(planes, static_cast<int>(std::min<int64_t>(left, chunk)), 0) && compressQueued(false);
  }
  av_freep(&planes[0]);
  av_freep(&planes);
  return ok;
}

// Queues samples skip ... count - 1 of a block in the encoder's format.
bool AudioChain::appendSamples(uint8_t** planes, int count, int skip) {
  if (skip >= count) return true;
  const int channels = encoder_->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(encoder_->sample_fmt) != 0;
  const int stride = av_get_bytes_per_sample(encoder_->sample_fmt) * (planar ? 1 : channels);
  std::vector<void*> from(planar ? channels : 1);
  for (size_t i = 0; i < from.size(); ++i) from[i] = planes[i] + static_cast<ptrdiff_t>(skip) * stride;
  return av_audio_fifo_write(queue_.get(), from.data(), count - skip) == count - skip;
}

// Compresses the queued samples in blocks of the encoder's size; with all, also the last, shorter
// block (padded with silence when the encoder takes only whole blocks).
bool AudioChain::compressQueued(bool all) {
  while (av_audio_fifo_size(queue_.get()) >= blockSize_ || (all && av_audio_fifo_size(queue_.get()) > 0)) {
    FramePtr frame(av_frame_alloc());
    if (!frame) return false;
    const int queued = av_audio_fifo_size(queue_.get());
    const bool smallLast = (encoder_->codec->capabilities &
                            (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    const int taken = std::min(queued, blockSize_);
    frame->nb_samples = smallLast ? taken : blockSize_;
    frame->format = encoder_->sample_fmt;
    frame->sample_rate = encoder_->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout) < 0) return false;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
    av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, frame->ch_layout.nb_channels,
                           encoder_->sample_fmt);
    if (av_audio_fifo_read(queue_.get(), reinterpret_cast<void**>(frame->extended_data), taken) != taken) return false;
    frame->pts = samplesCompressed_;
    samplesCompressed_ += frame->nb_samples;
    if (!encodeInto(*encoder_, frame.get(), multiplexer_, streamIndex_)) return false;
  }
  return true;
}

bool AudioChain::finish() {
  bool ok = true;
  if (resampler_) {
    const int capacity = swr_get_out_samples(resampler_.get(), 0);
    if (capacity > 0) {
      uint8_t** planes = nullptr;
      if (av_samples_alloc_array_and_samples(&planes, nullptr, encoder_->ch_layout.nb_channels, capacity,
                                             encoder_->sample_fmt, 0) < 0)
        return false;
      const int count = swr_convert(resampler_.get(), planes, capacity, nullptr, 0);
      ok = count >= 0 && appendSamples(planes, count, 0);
      av_freep(&planes[0]);
      av_freep(&planes);
    }
  }
  ok = ok && compressQueued(true);
  return encodeInto(*encoder_, nullptr, multiplexer_, streamIndex_) && ok;
}

}  // namespace quorlane::platform::mediagraph
