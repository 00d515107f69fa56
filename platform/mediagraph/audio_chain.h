#pragma once
// The audio chain of the graph: the "ACMWrapper" (the decoded sound resampled to the compressor's
// sample format, rate and at most two channels), time correction against the timeline, the audio
// compressor, and its stream of the AVI multiplexer.
#include <cstdint>
#include <memory>

#include "platform/mediagraph/avi_multiplexer.h"
#include "platform/mediagraph/compressor_registry.h"
#include "platform/mediagraph/time_corrector.h"

namespace quorlane::platform::mediagraph {

class AudioChain {
 public:
  // nullptr when the compressor cannot be opened for the stream or the multiplexer refuses it.
  static std::unique_ptr<AudioChain> build(const AVStream& stream, const AudioCompressor& compressor,
                                           AviMultiplexer& multiplexer);
  ~AudioChain();
  AudioChain(const AudioChain&) = delete;
  AudioChain& operator=(const AudioChain&) = delete;

  // One decoded block of sound that starts at the given timeline time (microseconds; AV_NOPTS_VALUE
  // when unknown: it follows the previous block). False when a stage fails.
  bool take(const AVFrame& block, int64_t time);
  // The end of the stream: the resampler and the compressor are emptied.
  bool finish();

 private:
  AudioChain(CodecContextPtr encoder, AviMultiplexer& multiplexer, int stream);
  bool prepareResampler(const AVFrame& block);
  bool appendSilence(int64_t samples);
  bool appendSamples(uint8_t** planes, int count, int skip);
  bool compressQueued(bool all);

  CodecContextPtr encoder_;
  AviMultiplexer& multiplexer_;
  int streamIndex_;
  int blockSize_;  // samples per compressed block
  ResamplerPtr resampler_;
  AVChannelLayout resamplerInput_{};
  int resamplerInputRate_ = 0;
  int resamplerInputFormat_ = -1;
  AudioFifoPtr queue_;
  AudioTimeCorrector corrector_;
  int64_t samplesCompressed_ = 0;
};

}  // namespace quorlane::platform::mediagraph
