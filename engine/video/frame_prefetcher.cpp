#include "engine/video/frame_prefetcher.h"

#include <utility>

#include "engine/job/source_callbacks.h"

namespace quorlane {

FramePrefetcher::FramePrefetcher(int32_t next, int32_t last, std::vector<ConvertedFrame> slots, Producer produce,
                                 KeepGoing keepGoing)
    : first_(next),
      last_(last),
      produce_(std::move(produce)),
      keepGoing_(std::move(keepGoing)),
      nextProduced_(next),
      nextTaken_(next) {
  slots_.reserve(slots.size());
  for (ConvertedFrame& planes : slots) slots_.push_back(Slot{std::move(planes), kSourceOk});
  if (slots_.empty()) slots_.emplace_back();
  thread_ = std::thread([this] { produceFrames(); });
}

FramePrefetcher::~FramePrefetcher() { stop(); }

void FramePrefetcher::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  taken_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FramePrefetcher::produceFrames() {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto depth = static_cast<int32_t>(slots_.size());
  for (;;) {
    taken_.wait(lock, [&] { return stopping_ || nextProduced_ - nextTaken_ < depth; });
    if (stopping_ || nextProduced_ > last_ || !keepGoing_()) break;
    const int32_t frame = nextProduced_;
    Slot& slot = slotOf(frame);
    // The slot is out of the consumer's reach until nextProduced_ passes it.
    lock.unlock();
    const int32_t code = produce_(frame, slot.planes);
    lock.lock();
    slot.code = code;
    ++nextProduced_;
    produced_.notify_all();
    if (code != kSourceOk) break;
  }
  ended_ = true;
  produced_.notify_all();
}

std::optional<int32_t> FramePrefetcher::take(int32_t frame, ConvertedFrame& into) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (frame != nextTaken_) return std::nullopt;
  produced_.wait(lock, [&] { return nextProduced_ > frame || ended_; });
  if (nextProduced_ <= frame) return std::nullopt;
  Slot& slot = slotOf(frame);
  if (slot.code == kSourceOk) std::swap(slot.planes, into);
  ++nextTaken_;
  taken_.notify_all();
  return slot.code;
}

}  // namespace quorlane
