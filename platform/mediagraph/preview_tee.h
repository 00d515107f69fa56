#pragma once
// The graph's "Infinite Pin Tee" on the video: every decoded picture also goes to the preview while
// the preview is shown, as 32-bit BGR pixels, top row first.
#include <cstdint>
#include <vector>

#include "platform/bgr_scaler.h"
#include "quorlane/preview_sink.h"

namespace quorlane::platform::mediagraph {

class PreviewTee {
 public:
  explicit PreviewTee(const QuorlanePreviewSink* sink) : sink_(sink) {}
  void show(const AVFrame& frame);

 private:
  const QuorlanePreviewSink* sink_;
  BgrScaler scaler_;
  std::vector<uint8_t> pixels_;
};

}  // namespace quorlane::platform::mediagraph
