#include "cli/job_monitor.h"

namespace quorlane::cli {

bool JobMonitor::report(int32_t percent) {
  if (percent == -1) {
    finish(JobOutcome::Failed);
    return false;
  }
  if (stopRequested()) {
    finish(JobOutcome::Stopped);
    return false;
  }
  onProgress_(percent);
  if (percent == 100) finish(JobOutcome::Succeeded);
  return true;
}

void JobMonitor::finish(JobOutcome outcome) {
  {
    std::lock_guard lock(mutex_);
    if (outcome_ == JobOutcome::Running) outcome_ = outcome;
  }
  ended_.notify_all();
}

JobOutcome JobMonitor::waitForEnd() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return outcome_ != JobOutcome::Running; });
  return outcome_;
}

uint8_t JobMonitor::progressCallback(int32_t percent, intptr_t monitor) {
  return reinterpret_cast<JobMonitor*>(monitor)->report(percent) ? 1 : 0;
}

}  // namespace quorlane::cli
