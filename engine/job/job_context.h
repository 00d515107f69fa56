#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/job/diagnostic_sink.h"
#include "engine/job/encode_request.h"
#include "engine/job/encode_settings.h"
#include "engine/job/job_options.h"
#include "engine/job/processor_class.h"
#include "engine/job/source_callbacks.h"
#include "quorlane/job_progress.h"

namespace quorlane {

// Job-wide state: what the stages of one AVI-to-MPEG job read and report through.
// One lives in each EngineState; most of it is reset at the start of every job.
struct JobContext {
  EncodeSettings params;  // the working parameters the stages read

  std::string programFileName;
  std::string videoStreamName;
  std::string audioStreamName;
  std::string audio2StreamName;  // never used by this system; kept empty
  std::string outputExtension = ".mpg";

  std::atomic<int32_t> abortRequested{0};
  std::atomic<int32_t> jobRunning{0};
  int32_t jobSucceeded = 0;

  int32_t videoPresent = 0;
  int32_t audioPresent = 0;
  int32_t horizontal_size = 0;
  int32_t vertical_size = 0;
  int32_t firstFrame = 0;
  int32_t frameCount = 0;
  int32_t audioSampleRate = 0;
  int32_t audioBitsPerSample = 0;
  int32_t audioStereo = 0;

  JobProgress progressCallback = nullptr;  // kept between jobs
  intptr_t progressContext = 0;

  SourceCallbacks sources;
  JobOptions options;  // the host's options when the job started
  const DiagnosticSink* sink = &DiagnosticSink::discard();
  ProcessorClass processorClass = ProcessorClass::Plain;
  bool frameCacheEnabled = true;

  const DiagnosticSink& diagnostics() const { return *sink; }

  // Stops the running stages at their next check; ignored while no job runs.
  void requestAbort() {
    if (jobRunning.load(std::memory_order_relaxed) == 1) abortRequested.store(1, std::memory_order_relaxed);
  }
  bool abortPending() const { return abortRequested.load(std::memory_order_relaxed) != 0; }

  // Hands a stage's percentage to the host; 100 is never passed on during a job.
  // A zero answer from the host stops the job.
  void reportProgress(int32_t percent) {
    if (progressCallback == nullptr || percent == 100) return;
    if (progressCallback(percent, progressContext) == 0) requestAbort();
  }
};

// Copies what the stages read of a job (its parameters, names, streams, sources and options) into
// another context; the run state, the sink and the progress callback stay as they are.
void copyJobSettings(const JobContext& from, JobContext& to);

}  // namespace quorlane
