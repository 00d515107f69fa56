#pragma once
// A preview that records what the player shows, and waiting without timing assertions.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "quorlane/preview_sink.h"

namespace quorlane::test {

class RecordingWindow {
 public:
  RecordingWindow() : sink_{reinterpret_cast<intptr_t>(this), isVisible, show} {}
  const QuorlanePreviewSink* sink() const { return &sink_; }

  size_t frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  int visibilityQueries() const {
    std::lock_guard lock(mutex_);
    return queries_;
  }
  // The last picture, top row first, 4 bytes per pixel.
  std::vector<uint8_t> lastPicture(int32_t& width, int32_t& height) const {
    std::lock_guard lock(mutex_);
    width = width_;
    height = height_;
    return last_;
  }

 private:
  static uint8_t isVisible(intptr_t context) {
    auto* self = reinterpret_cast<RecordingWindow*>(context);
    std::lock_guard lock(self->mutex_);
    ++self->queries_;
    return 1;
  }
  static void show(intptr_t context, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                   uint8_t bottomUp) {
    auto* self = reinterpret_cast<RecordingWindow*>(context);
    std::lock_guard lock(self->mutex_);
    ++self->frames_;
    self->width_ = width;
    self->height_ = height;
    self->last_.resize(static_cast<size_t>(width) * height * 4);
    for (int32_t row = 0; row < height; ++row) {
      const int32_t from = bottomUp ? height - 1 - row : row;
      std::memcpy(&self->last_[static_cast<size_t>(row) * width * 4], pixels + static_cast<ptrdiff_t>(from) * pitch,
                  static_cast<size_t>(width) * 4);
    }
  }

  QuorlanePreviewSink sink_;
  mutable std::mutex mutex_;
  size_t frames_ = 0;
  int queries_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> last_;
};

// Progress reports as the host's callback receives them.
struct ProgressLog {
  std::mutex mutex;
  std::vector<int32_t> values;
  static uint8_t record(int32_t percent, intptr_t context) {
    auto* self = reinterpret_cast<ProgressLog*>(context);
    std::lock_guard lock(self->mutex);
    self->values.push_back(percent);
    return 1;
  }
  std::vector<int32_t> snapshot() {
    std::lock_guard lock(mutex);
    return values;
  }
  intptr_t context() { return reinterpret_cast<intptr_t>(this); }
};

// Waits until the condition holds; false after a generous bound.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds bound = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Chooses SDL's sound driver for the players opened while it lives; "none" names no driver, as on
// a machine without sound.
class SoundDriver {
 public:
  explicit SoundDriver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
  ~SoundDriver() { unsetenv("SDL_AUDIODRIVER"); }
};

}  // namespace quorlane::test
