#pragma once
#include <atomic>
#include <mutex>

#include "engine/job/diagnostic_sink.h"
#include "engine/job/job_driver.h"
#include "engine/job/job_options.h"

namespace quorlane {

// The diagnostic sink of this loaded engine library; discards until a host installs a hook.
DiagnosticSink& libraryDiagnostics();

// The AVI-to-MPEG state of one engine: one settings record, one request, one job-wide state, and
// the claim of the one job that may run at a time.
struct ConverterEngine {
  explicit ConverterEngine(const DiagnosticSink& sink) { state.job.sink = &sink; }

  EngineState state;
  std::atomic<const void*> jobOwner{nullptr};  // the converter whose job runs, or none

  // Makes a change to the shared settings unless a job runs; false (nothing changed) when one
  // does. No job can be claimed while a change is being made.
  template <class Change>
  bool changeWhileIdle(Change&& change) {
    std::lock_guard lock(claimMutex_);
    if (jobOwner.load() != nullptr) return false;
    change();
    return true;
  }
  bool claimJob(const void* owner) {
    std::lock_guard lock(claimMutex_);
    const void* none = nullptr;
    return jobOwner.compare_exchange_strong(none, owner);
  }
  void releaseJob(const void* owner) {
    const void* expected = owner;
    jobOwner.compare_exchange_strong(expected, nullptr);
  }
  bool jobActive() const { return jobOwner.load() != nullptr; }

  // The options a host set for the conversions it starts next (any thread may set them).
  void setOptions(const JobOptions& next) {
    std::lock_guard lock(optionsMutex_);
    options_ = next;
  }
  JobOptions currentOptions() const {
    std::lock_guard lock(optionsMutex_);
    return options_;
  }

 private:
  std::mutex claimMutex_;
  mutable std::mutex optionsMutex_;
  JobOptions options_;
};

// This library's converter state, shared by every converter object it creates.
ConverterEngine& libraryConverterEngine();

// The stages this library's jobs run.
EncodeStages& libraryStages();

}  // namespace quorlane
