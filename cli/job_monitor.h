#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quorlane::cli {

enum class JobOutcome { Running, Succeeded, Failed, Stopped };

// Follows one engine job as the conversion dialog does: answers each progress report, turns a
// stop request into the answer "stop" at the next report, and tells the waiting thread how the
// job ended.
class JobMonitor {
 public:
  using ProgressHandler = std::function<void(int32_t percent)>;
  explicit JobMonitor(ProgressHandler onProgress) : onProgress_(std::move(onProgress)) {}

  // One report of the job (on the engine's worker thread); true to continue.
  bool report(int32_t percent);
  // Asks the job to stop at its next report. Safe to call from a signal handler.
  void requestStop() { stopRequested_.store(true); }
  bool stopRequested() const { return stopRequested_.load(); }

  // Blocks until the job succeeded (final 100), failed (-1) or was stopped.
  JobOutcome waitForEnd();

  // The JobProgress form of report, with the monitor as context.
  static uint8_t progressCallback(int32_t percent, intptr_t monitor);

 private:
  void finish(JobOutcome outcome);

  ProgressHandler onProgress_;
  std::atomic<bool> stopRequested_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  JobOutcome outcome_ = JobOutcome::Running;
};

static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace quorlane::cli
