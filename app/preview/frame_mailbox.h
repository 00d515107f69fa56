#pragma once
// Hands pictures from a worker thread to the interface thread: the worker copies each picture once
// and leaves it as the latest; the interface thread takes the latest when it gets round to it, so
// pictures that arrive while it is behind are dropped and a worker never waits for the screen.
#include <QImage>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quorlane::app {

class FrameMailbox {
 public:
  // notify runs on the worker thread when a picture arrives and none is waiting; it must only
  // queue a call of take() on the interface thread.
  explicit FrameMailbox(std::function<void()> notify) : notify_(std::move(notify)) {}

  // Worker thread: copies a picture of 4-byte pixels (blue, green, red, unused) into a top-down
  // opaque image. Pictures with a non-positive size or a pitch shorter than a row are ignored.
  void post(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, bool bottomUp);
  // Interface thread: the latest picture, or a null image when none waits.
  QImage take();
  // Pictures replaced before anyone took them.
  int64_t dropped() const;

 private:
  std::function<void()> notify_;
  mutable std::mutex mutex_;
  QImage latest_;
  bool waiting_ = false;
  int64_t dropped_ = 0;
};

// The picture copied into a new image; a null image for an unusable description.
QImage copyFrame(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, bool bottomUp);

}  // namespace quorlane::app
