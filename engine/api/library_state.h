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

  bool claimJob(const void* owner) {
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
    std::lock_guard lock(optionsMutex);
    options = next;
  }
  JobOptions currentOptions() const {
    std::lock_guard lock(optionsMutex);
    return options;
  }

 private:
  mutable std::mutex optionsMutex;
  JobOptions options;
};

// This library's converter state, shared by every converter object it creates.
ConverterEngine& libraryConverterEngine();

// The stages this library's jobs run.
EncodeStages& libraryStages();

}  // namespace quorlane
