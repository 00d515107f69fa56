#include "engine/media/progress_timer.h"

#include <atomic>

namespace quorlane {
namespace {

// The process-wide current player, as its timer; empty while no playback reports.
std::atomic<const ProgressTimer*>& currentTimer() {
  static std::atomic<const ProgressTimer*> current{nullptr};
  return current;
}

void leaveCurrent(const ProgressTimer* timer) {
  const ProgressTimer* expected = timer;
  currentTimer().compare_exchange_strong(expected, nullptr);
}

}  // namespace

bool reportProgress(ProgressSource& source, JobProgress callback, intptr_t context) {
  const std::optional<PlaybackEvent> event = source.nextEvent();
  if (event == PlaybackEvent::Complete) {
    if (callback != nullptr) callback(100, context);
    source.restartFromBeginning();
    return true;
  }
  if (event == PlaybackEvent::ErrorAbort) {
    if (callback != nullptr) callback(100, context);
    return false;
  }
  const int64_t stop = source.stopPosition();
  if (stop <= 0 || callback == nullptr) return true;
  int64_t percent = source.position() * 100 / stop;
  if (percent == 100) percent = 99;
  if (percent < 100) callback(static_cast<int32_t>(percent), context);
  return true;
}

void ProgressTimer::start(ProgressSource& source, JobProgress callback, intptr_t context) {
  stop();
  stopping_ = false;
  currentTimer().store(this);
  thread_ = std::thread([this, &source, callback, context] { run(source, callback, context); });
}

void ProgressTimer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  leaveCurrent(this);
}

bool ProgressTimer::current() const { return currentTimer().load() == this; }

void ProgressTimer::run(ProgressSource& source, JobProgress callback, intptr_t context) {
  std::unique_lock lock(mutex_);
  auto next = std::chrono::steady_clock::now() + kPeriod;
  while (!wake_.wait_until(lock, next, [this] { return stopping_; })) {
    if (!current()) return;  // another player took the timer over
    lock.unlock();
    const bool goOn = reportProgress(source, callback, context);
    lock.lock();
    if (!goOn) {
      leaveCurrent(this);
      return;
    }
    next += kPeriod;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now + kPeriod;  // a slow callback does not bring a burst of reports
  }
}

}  // namespace quorlane
