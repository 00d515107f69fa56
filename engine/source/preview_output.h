#pragma once
#include <cstdint>
#include <optional>

#include "quorlane/preview_sink.h"

namespace quorlane {

// The host's preview, where a job or an inspection shows frames; may be absent.
class PreviewOutput {
 public:
  void attach(const QuorlanePreviewSink* sink) {
    if (sink != nullptr && sink->showFrame != nullptr) {
      sink_ = *sink;
    } else {
      sink_.reset();
    }
  }
  bool isVisible() const {
    return sink_ && (sink_->isVisible == nullptr || sink_->isVisible(sink_->context) != 0);
  }
  // Shows a bottom-up 32-bit picture when the preview is visible.
  void show(const uint8_t* pixels, int32_t width, int32_t height) const {
    if (isVisible()) sink_->showFrame(sink_->context, pixels, width, height, width * 4, 1);
  }

 private:
  std::optional<QuorlanePreviewSink> sink_;
};

}  // namespace quorlane
