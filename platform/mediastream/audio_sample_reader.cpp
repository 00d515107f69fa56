/*
 * Decodes the first audio stream of a file into interleaved signed 16-bit samples at the rate and
 * channel count given to open. A private State holds the demuxer, the decoder and a resampler,
 * which is rebuilt whenever a decoded frame's sample format, rate or layout changes. It also holds
 * a pending buffer of converted values. read copies from pending and calls refill when pending is
 * used up; refill decodes and converts frames until something is pending, or at the end flushes
 * the resampler. seekTo moves the demuxer, clears the decoder and buffers, and sets a target
 * before which decoded samples are dropped. It also produces short text about the source's codec,
 * channels and rate for messages.
 */
#include "platform/mediastream/audio_sample_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/mediastream/media_library.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace quorlane::platform::mediastream {
namespace {


// Known codecs get fixed names. Other codecs are grouped by the prefix of their descriptor name,
// else shown as that name upper-cased. For example, "pcm_s24le" gives "PCM", "alac" gives "ALAC",
// and a codec without a descriptor gives "UNKNOWN".
std::string codecText(AVCodecID id) {
  struct Name {
    AVCodecID id;
    const char* text;
  };
  static constexpr std::array<Name, 10> kNames = {{{AV_CODEC_ID_AC3, "AC-3"},
                                                   {AV_CODEC_ID_EAC3, "E-AC-3"},
                                                   {AV_CODEC_ID_AAC, "AAC"},
                                                   {AV_CODEC_ID_MP3, "MP3"},
                                                   {AV_CODEC_ID_MP2, "MPEG audio"},
                                                   {AV_CODEC_ID_VORBIS, "Vorbis"},
                                                   {AV_CODEC_ID_OPUS, "Opus"},
                                                   {AV_CODEC_ID_FLAC, "FLAC"},
                                                   {AV_CODEC_ID_DTS, "DTS"},
                                                   {AV_CODEC_ID_TRUEHD, "TrueHD"}}};
  for (const Name& name : kNames)
    if (name.id == id) return name.text;
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
  const std::string_view codecName = descriptor != nullptr ? descriptor->name : "unknown";
  if (codecName.starts_with("pcm_")) return "PCM";
  if (codecName.starts_with("adpcm_")) return "ADPCM";
  if (codecName.starts_with("wma")) return "WMA";
  std::string text(codecName);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Whole kilohertz print with no decimals, and other rates round to one decimal. 48000 gives "48
// kHz". 44100 gives (44100 + 50) / 100 = 441, so "44.1 kHz"; 22050 gives 221, so "22.1 kHz".
std::string rateText(int32_t rate) {
  if (rate % 1000 == 0) return std::to_string(rate / 1000) + " kHz";
  const int32_t tenths = (rate + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " kHz";
}

// The decoded frame's channel layout; a count without an order gets the usual layout of that count.
AVChannelLayout layoutOf(const AVFrame& frame) {
  AVChannelLayout layout{};
  // A failed copy also falls back to the default layout for the channel count.
  if (frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_copy(&layout, &frame.ch_layout) == 0)
    return layout;
  av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
  return layout;
}

}  // namespace

std::string AudioSourceFormat::channelText() const {
  switch (channels) {
    case 1: return "mono";
    case 2: return "stereo";
    case 6: return "5.1";
    case 8: return "7.1";
    default: return std::to_string(channels) + "-channel";
  }
}

std::string AudioSourceFormat::describe() const {
  return channelText() + " " + codec + " sound at " + rateText(sampleRate);
}

// All decoding state is kept behind a pointer, so the header names none of the media library's
// types.
struct AudioSampleReader::State {
  FormatContextPtr format;
  CodecContextPtr decoder;
  int streamIndex = -1;
  int32_t rate = 0;
  int32_t channels = 0;
  AudioSourceFormat source;
  FramePtr frame{av_frame_alloc()};
  PacketPtr packet{av_packet_alloc()};
  ResamplerPtr resampler;
  // The input the resampler was set up for: a new one is made when a frame differs.
  int inputFormat = -1;
  int inputRate = 0;
  AVChannelLayout inputLayout{};
  std::vector<int16_t> pending;  // converted samples not yet delivered
  size_t pendingStart = 0;       // in values
  // decodeNextFrame sets this once the file's packets are exhausted; seekTo clears it.
  bool draining = false;
  bool ended = false;
  int64_t skipUntil = AV_NOPTS_VALUE;  // after a seek: input before this time (stream units) is dropped

  // A layout may own allocated memory, so the last one kept is released here.
  ~State() { av_channel_layout_uninit(&inputLayout); }
  bool decodeNext();
  bool prepareResampler(const AVFrame& input);
  void convert(const uint8_t* const* input, int count);
  void convertFrame();
  void flushResampler();
  bool refill();
};

bool AudioSampleReader::State::decodeNext() {
  return decodeNextFrame(*format, *decoder, streamIndex, *packet, *frame, draining);
}

bool AudioSampleReader::State::prepareResampler(const AVFrame& input) {
  AVChannelLayout layout = layoutOf(input);
  // When the input is unchanged, the existing resampler is reused and the fresh layout, which is
  // not kept, is released.
  if (resampler && input.format == inputFormat && input.sample_rate == inputRate &&
      av_channel_layout_compare(&layout, &inputLayout) == 0) {
    av_channel_layout_uninit(&layout);
    return true;
  }
  // Before the resampler is replaced, the samples it still buffers are flushed into pending, so a
  // format change loses nothing.
  if (resampler) flushResampler();
  av_channel_layout_uninit(&inputLayout);
  // The layout's ownership moves into inputLayout, so it is not released in this function.
  inputLayout = layout;
  inputFormat = input.format;
  inputRate = input.sample_rate;

  AVChannelLayout outputLayout{};
  av_channel_layout_default(&outputLayout, channels);
  SwrContext* raw = nullptr;
  // The output layout is the default one for the requested count: one channel gives mono and two
  // give stereo.
  const int made = swr_alloc_set_opts2(&raw, &outputLayout, AV_SAMPLE_FMT_S16, rate, &inputLayout,
                                       static_cast<AVSampleFormat>(inputFormat), inputRate, 0, nullptr);
  av_channel_layout_uninit(&outputLayout);
  resampler.reset(raw);
  if (made < 0 || !resampler) return false;
  // Mixing is done in floating point and saturates once at the end, so that the weights need not
  // be scaled down to keep the sum of a row at one.
  av_opt_set_sample_fmt(resampler.get(), "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0);
  av_opt_set_double(resampler.get(), "rematrix_maxval", 1000.0, 0);
  av_opt_set_double(resampler.get(), "lfe_mix_level", 0.0, 0);
  if (inputLayout.nb_channels == 1 && channels == 2) {
    static constexpr std::array<double, 2> kBothSides = {1.0, 1.0};
    // A stride of 1 means each output row holds one input weight, here 1.0 for both left and
    // right.
    swr_set_matrix(resampler.get(), kBothSides.data(), 1);
  }
  // Leaving resampler empty makes the next frame build a new one, even when its input matches the
  // stored format.
  if (swr_init(resampler.get()) < 0) {
    resampler.reset();
    return false;
  }
  return true;
}

void AudioSampleReader::State::convert(const uint8_t* const* input, int count) {
  // room bounds the output for count input samples plus what the resampler still holds. pending
  // grows by room frames, then shrinks to what swr_convert actually made; a negative result counts
  // as zero.
  const int room = swr_get_out_samples(resampler.get(), count);
  if (room <= 0) return;
  const size_t used = pending.size();
  pending.resize(used + static_cast<size_t>(room) * channels);
  // pending is interleaved, so the output is a single plane.
  auto* output = reinterpret_cast<uint8_t*>(pending.data() + used);
  const int made = swr_convert(resampler.get(), &output, room, const_cast<const uint8_t**>(input), count);
  pending.resize(used + static_cast<size_t>(std::max(made, 0)) * channels);
}

void AudioSampleReader::State::flushResampler() {
  // A null input with count 0 makes the resampler emit the samples it is still holding.
  if (resampler) convert(nullptr, 0);
}

// Converts the decoded frame, leaving out what lies before a seek's target.
void AudioSampleReader::State::convertFrame() {
  int skip = 0;
  // The gap to the target is converted from stream units to samples. For example, with time base
  // 1/90000, target 90000, frame stamp 81000 and rate 48000, the gap is 9000 units, which is 4800
  // samples. It is clamped to the frame's length.
  if (skipUntil != AV_NOPTS_VALUE && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    const AVRational timeBase = format->streams[streamIndex]->time_base;
    const int64_t early = av_rescale_q(skipUntil - frame->best_effort_timestamp, timeBase, AVRational{1, frame->sample_rate});
    skip = static_cast<int>(std::clamp<int64_t>(early, 0, frame->nb_samples));
  }
  // A frame lying wholly before the target is dropped and the target is kept. The first frame that
  // reaches the target ends the skipping.
  if (skip >= frame->nb_samples) return;
  skipUntil = AV_NOPTS_VALUE;
  // When no resampler can be made, the frame's samples are dropped.
  if (!prepareResampler(*frame)) return;
  const auto sampleFormat = static_cast<AVSampleFormat>(frame->format);
  // Planar input has one plane per channel, each advanced by skip samples. Packed input has one
  // plane advanced by skip × channels × bytes; for stereo 16-bit, a skip of 10 is 40 bytes.
  const int planes = av_sample_fmt_is_planar(sampleFormat) ? frame->ch_layout.nb_channels : 1;
  const int stepBytes = av_get_bytes_per_sample(sampleFormat) * (planes == 1 ? frame->ch_layout.nb_channels : 1);
  std::vector<const uint8_t*> input(static_cast<size_t>(planes));
  for (int plane = 0; plane < planes; ++plane) input[plane] = frame->extended_data[plane] + skip * stepBytes;
  convert(input.data(), frame->nb_samples - skip);
}

// Makes more converted samples available; false at the end of the stream.
bool AudioSampleReader::State::refill() {
  if (ended) return false;
  // read calls refill only after consuming all of pending, so the delivered prefix is erased here
  // before more is decoded, keeping the buffer from growing.
  if (pendingStart > 0) {
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingStart));
    pendingStart = 0;
  }
  while (pending.empty()) {
    if (!decodeNext()) {
      flushResampler();
      ended = true;
      // After the final flush, this returns true only if the flush produced samples. ended stays
      // set, so later calls return false at once.
      return !pending.empty();
    }
    convertFrame();
    // The frame is released before it is reused by the next decode.
    av_frame_unref(frame.get());
  }
  return true;
}

AudioSampleReader::AudioSampleReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioSampleReader::~AudioSampleReader() = default;

std::unique_ptr<AudioSampleReader> AudioSampleReader::open(const std::string& path, int32_t sampleRate, int32_t channels) {
  // Only one or two output channels are accepted, the same limits that the resampler setup relies
  // on.
  if (sampleRate <= 0 || channels < 1 || channels > 2) return nullptr;
  auto state = std::make_unique<State>();
  if (!state->frame || !state->packet) return nullptr;
  state->format = openMediaFile(path);
  if (!state->format) return nullptr;
  state->streamIndex = firstStreamOfType(*state->format, AVMEDIA_TYPE_AUDIO);
  if (state->streamIndex < 0) return nullptr;
  const AVStream& stream = *state->format->streams[state->streamIndex];
  state->decoder = openDecoder(stream);
  if (!state->decoder) return nullptr;
  state->rate = sampleRate;
  state->channels = channels;
  state->source.codec = codecText(stream.codecpar->codec_id);
  // source describes the stream as the file declares it, before any conversion.
  state->source.channels = stream.codecpar->ch_layout.nb_channels;
  state->source.sampleRate = stream.codecpar->sample_rate;
  // Other streams' packets are not needed.
  for (unsigned i = 0; i < state->format->nb_streams; ++i)
    if (static_cast<int>(i) != state->streamIndex) state->format->streams[i]->discard = AVDISCARD_ALL;
  return std::unique_ptr<AudioSampleReader>(new AudioSampleReader(std::move(state)));
}

int32_t AudioSampleReader::sampleRate() const { return state_->rate; }
int32_t AudioSampleReader::channels() const { return state_->channels; }
const AudioSourceFormat& AudioSampleReader::source() const { return state_->source; }

int64_t AudioSampleReader::startTime() const {
  const AVStream& stream = *state_->format->streams[state_->streamIndex];
  // A stream with no start time is taken to begin at the file's start.
  if (stream.start_time == AV_NOPTS_VALUE) return 0;
  return timeFromFileStart(*state_->format, stream.start_time, stream.time_base);
}

std::optional<int64_t> AudioSampleReader::duration() const {
  return durationOf(*state_->format, *state_->format->streams[state_->streamIndex]);
}

size_t AudioSampleReader::read(int16_t* samples, size_t frames) {
  State& s = *state_;
  const auto channels = static_cast<size_t>(s.channels);
  size_t delivered = 0;
  while (delivered < frames) {
    // convert always resizes pending by whole frames, so what remains divides evenly by channels.
    if (s.pendingStart >= s.pending.size() && !s.refill()) break;
    const size_t available = (s.pending.size() - s.pendingStart) / channels;
    const size_t count = std::min(available, frames - delivered);
    std::memcpy(samples + delivered * channels, s.pending.data() + s.pendingStart, count * channels * sizeof(int16_t));
    s.pendingStart += count * channels;
    delivered += count;
  }
  return delivered;
}

bool AudioSampleReader::seekTo(int64_t time) {
  State& s = *state_;
  const AVStream& stream = *s.format->streams[s.streamIndex];
  const int64_t fileStart = s.format->start_time != AV_NOPTS_VALUE ? s.format->start_time : 0;
  // The time is converted from 100-ns units to the stream's time base, and the file's start is
  // added, reversing timeFromFileStart. With time base 1/1000 and file start 0, one second
  // (10,000,000) gives 1000.
  const int64_t target = av_rescale_q(std::max<int64_t>(time, 0), kHundredNanoseconds, stream.time_base) +
                         av_rescale_q(fileStart, AV_TIME_BASE_Q, stream.time_base);
  // If no key frame at or before the target is found, the seek is retried allowing any frame.
  if (av_seek_frame(s.format.get(), s.streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(s.format.get(), s.streamIndex, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
    return false;
  avcodec_flush_buffers(s.decoder.get());
  // The old resampler is dropped without a flush, because its buffered samples belong to the old
  // position. The next frame builds a new one.
  s.resampler.reset();
  s.pending.clear();
  s.pendingStart = 0;
  s.draining = false;
  s.ended = false;
  // The target stays in stream units, the same units as the frame stamps that convertFrame
  // compares with it.
  s.skipUntil = target;
  return true;
}

}  // namespace quorlane::platform::mediastream
