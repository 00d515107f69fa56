#pragma once
#include <cstdint>
#include <deque>

namespace quorlane {

// Model of one decoder input buffer: the bytes delivered so far and when the decoder takes them.
class StdBufferQueue {
 public:
  explicit StdBufferQueue(uint64_t capacity = 0) : capacity_(capacity) {}

  uint64_t capacity() const { return capacity_; }
  uint64_t freeSpace() const { return capacity_ > filled_ ? capacity_ - filled_ : 0; }
  void add(uint64_t bytes, double removalTicks) {
    entries_.push_back({bytes, removalTicks});
    filled_ += bytes;
  }
  // Drops the entries whose removal time has come.
  void removeUntil(double ticks) {
    while (!entries_.empty() && entries_.front().removalTicks <= ticks) {
      filled_ -= entries_.front().bytes;
      entries_.pop_front();
    }
  }

 private:
  struct Entry {
    uint64_t bytes;
    double removalTicks;
  };
  uint64_t capacity_;
  uint64_t filled_ = 0;
  std::deque<Entry> entries_;
};

}  // namespace quorlane
