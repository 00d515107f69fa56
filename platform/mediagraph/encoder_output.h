#pragma once
// Hands what an encoder has ready to the multiplexer: shared by the video and the audio compressor.
#include "platform/mediagraph/avi_multiplexer.h"

namespace quorlane::platform::mediagraph {

// Sends one frame to the encoder (nullptr: the end of the stream) and writes every packet it has
// ready to the stream of the multiplexer. False when the encoder or the multiplexer fails.
bool encodeInto(AVCodecContext& encoder, const AVFrame* frame, AviMultiplexer& multiplexer, int streamIndex);

}  // namespace quorlane::platform::mediagraph
