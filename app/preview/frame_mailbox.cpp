/*
 * Passes pictures from a worker thread to the interface thread through a single slot guarded by a
 * mutex. post copies the pixels before taking the lock, then replaces the slot and counts any
 * picture that was never taken. The waiting_ flag stays set until take() clears it, so a burst of
 * posts raises just one notify per take.
 */
#include "app/preview/frame_mailbox.h"

#include <cstring>
#include <utility>

namespace quorlane::app {

QImage copyFrame(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, bool bottomUp) {
  // Comparing in 64 bits keeps width * 4 from overflowing. Example: width 100 needs a pitch of at
  // least 400, so a pitch of 399 is rejected.
  if (pixels == nullptr || width <= 0 || height <= 0 || int64_t{pitch} < int64_t{width} * 4) return {};
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (int32_t y = 0; y < height; ++y) {
    // For bottom-up pictures, output row 0 comes from the last source row.
    const int32_t sourceRow = bottomUp ? height - 1 - y : y;
    auto* target = reinterpret_cast<uint32_t*>(image.scanLine(y));
    // Widening the row index before multiplying keeps row * pitch from overflowing int32 on tall
    // pictures.
    std::memcpy(target, pixels + static_cast<ptrdiff_t>(sourceRow) * pitch, static_cast<size_t>(width) * 4);
    for (int32_t x = 0; x < width; ++x) target[x] |= 0xff000000u;  // the unused byte may be anything
  }
  return image;
}

void FrameMailbox::post(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, bool bottomUp) {
  QImage image = copyFrame(pixels, width, height, pitch, bottomUp);
  if (image.isNull()) return;
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    // A non-null slot here means the previous picture was never taken.
    if (!latest_.isNull()) ++dropped_;
    latest_ = std::move(image);
    notify = !waiting_;
    waiting_ = true;
  }
  // Notify runs after the lock is released, so the mutex stays held only for the swap.
  if (notify) notify_();
}

QImage FrameMailbox::take() {
  std::lock_guard lock(mutex_);
  waiting_ = false;
  return std::exchange(latest_, QImage());
}

int64_t FrameMailbox::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace quorlane::app
