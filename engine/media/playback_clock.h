#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>

namespace quorlane {

// The time of the media being played (100-ns units): runs with the machine's steady clock while
// started and holds while stopped. Safe to read from any thread.
class PlaybackClock {
 public:
  int64_t now() const {
    std::lock_guard lock(mutex_);
    return nowLocked();
  }
  bool running() const {
    std::lock_guard lock(mutex_);
    return running_;
  }
  void start() {
    std::lock_guard lock(mutex_);
    if (running_) return;
    since_ = Steady::now();
    running_ = true;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    base_ = nowLocked();
    running_ = false;
  }
  // Moves to the given time and keeps running or holding.
  void set(int64_t time) {
    std::lock_guard lock(mutex_);
    base_ = time;
    since_ = Steady::now();
  }

 private:
  using Steady = std::chrono::steady_clock;
  int64_t nowLocked() const {
    if (!running_) return base_;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - since_).count();
    return base_ + elapsed / 100;
  }

  mutable std::mutex mutex_;
  bool running_ = false;
  int64_t base_ = 0;
  Steady::time_point since_{};
};

}  // namespace quorlane
