/*
 * Converts each picture to packed 32-bit BGR in a reused buffer for the preview sink. It skips all
 * work when the sink lacks showFrame or reports itself hidden.
 */
#include "platform/mediagraph/preview_tee.h"

namespace quorlane::platform::mediagraph {

void PreviewTee::show(const AVFrame& frame) {
  if (sink_ == nullptr || sink_->showFrame == nullptr) return;
  if (sink_->isVisible != nullptr && sink_->isVisible(sink_->context) == 0) return;
  const int pitch = frame.width * 4;
  pixels_.resize(static_cast<size_t>(pitch) * frame.height);
  if (scaler_.scale(frame, frame.width, frame.height, AV_PIX_FMT_BGR0, pixels_.data(), pitch) != frame.height) return;
  sink_->showFrame(sink_->context, pixels_.data(), frame.width, frame.height, pitch, 0);
}

}  // namespace quorlane::platform::mediagraph
