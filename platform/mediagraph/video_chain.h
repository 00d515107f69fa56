#pragma once
// The video chain of the graph: tee to the preview, colour conversion, time correction to the
// source's nominal frame rate, the video compressor, and its stream of the AVI multiplexer.
#include <cstdint>
#include <memory>

#include "platform/mediagraph/avi_multiplexer.h"
#include "platform/mediagraph/colour_converter.h"
#include "platform/mediagraph/compressor_registry.h"
#include "platform/mediagraph/media_source.h"
#include "platform/mediagraph/preview_tee.h"
#include "platform/mediagraph/time_corrector.h"

namespace quorlane::platform::mediagraph {

// The rate the video is written at: the stream's average rate, else its base rate, else 25 per
// second; made to fit a 16-bit time base.
AVRational nominalFrameRate(const AVStream& stream);

class VideoChain {
 public:
  // nullptr when the compressor cannot be opened for the stream or the multiplexer refuses it.
  static std::unique_ptr<VideoChain> build(const AVStream& stream, const VideoCompressor& compressor,
                                           const QuorlanePreviewSink* preview, AviMultiplexer& multiplexer);

  // One decoded picture that starts at the given timeline time (microseconds; AV_NOPTS_VALUE when
  // unknown). False when the compressor or the multiplexer fails.
  bool take(const AVFrame& picture, int64_t time);
  // The end of the stream: the held picture is written and the compressor emptied.
  bool finish();

 private:
  VideoChain(const QuorlanePreviewSink* preview, CodecContextPtr encoder, AviMultiplexer& multiplexer, int stream);
  bool writeHeld(int64_t times);

  PreviewTee tee_;
  CodecContextPtr encoder_;
  ColourConverter converter_;
  VideoTimeCorrector corrector_;
  AviMultiplexer& multiplexer_;
  int streamIndex_;
  AVRational rate_;
  FramePtr held_;
  int64_t lastSlot_ = -1;
  int64_t framesWritten_ = 0;
};

}  // namespace quorlane::platform::mediagraph
