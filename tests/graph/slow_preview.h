#pragma once
// A preview that slows a conversion down (each picture takes a while to show), so that it runs long
// enough to report and to be stopped; it counts the pictures and checks their form.
#include <atomic>
#include <chrono>
#include <thread>

#include "quorlane/preview_sink.h"

namespace quorlane::test {

struct SlowPreview {
  SlowPreview(int width, int height) : width(width), height(height) {}
  SlowPreview(const SlowPreview&) = delete;
  SlowPreview& operator=(const SlowPreview&) = delete;

  const QuorlanePreviewSink sink{reinterpret_cast<intptr_t>(this), isVisible, showFrame};
  const int width;
  const int height;
  std::atomic<int> frames{0};
  std::atomic<bool> badFrame{false};

  static uint8_t isVisible(intptr_t) { return 1; }
  static void showFrame(intptr_t context, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                        uint8_t bottomUp) {
    auto* self = reinterpret_cast<SlowPreview*>(context);
    if (pixels == nullptr || width != self->width || height != self->height || pitch < width * 4 || bottomUp != 0)
      self->badFrame = true;
    ++self->frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
};

}  // namespace quorlane::test
