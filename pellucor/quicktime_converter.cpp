#include "pellucor/quicktime_converter.h"

#include <algorithm>
#include <chrono>

#include "pellucor/quicktime_support.h"
#include "platform/mediagraph/graph_runner.h"

namespace quorlane::pellucor {

namespace mediagraph = platform::mediagraph;

// "ALL to AVI": the output feeds the MPEG targets like the engine's own transcodes.
constexpr const char* kVideoCompressor = "IV50";
constexpr int32_t kAudioFormatTag = 1;
constexpr int32_t kComplete = 10000;

int32_t progressHundredths(int64_t position, int64_t duration) {
  if (duration <= 0 || position <= 0) return 0;
  if (position >= duration) return kComplete - 1;
  return static_cast<int32_t>(std::min<int64_t>(position * kComplete / duration, kComplete - 1));
}

QuickTimeConverter::~QuickTimeConverter() { stop(); }

bool QuickTimeConverter::setFiles(const char* input, const char* output) {
  if (input == nullptr || output == nullptr) return false;
  input_ = input;
  output_ = output;
  return true;
}

void QuickTimeConverter::setWindow(const QuorlanePreviewSink* window, QuickTimeProgress callback,
                                   intptr_t context) {
  std::lock_guard lock(reportMutex_);
  window_ = window;
  callback_ = callback;
  context_ = context;
}

bool QuickTimeConverter::report(int32_t kind, int32_t value) {
  std::lock_guard lock(reportMutex_);
  if (stopRequested_.load()) return false;
  if (callback_ != nullptr) {
    const int32_t values[2] = {kind, value};
    callback_(context_, values);
  }
  return true;
}

bool QuickTimeConverter::start() {
  int32_t refusal = PELLUCOR_OUTCOME_DONE;
  if (running_.load() || input_.empty() || output_.empty()) {
    refusal = PELLUCOR_OUTCOME_INITIALISE;
  } else if (const int32_t status = quickTimeStatus(); status != PELLUCOR_STATUS_READY) {
    refusal = status == PELLUCOR_STATUS_MISSING ? PELLUCOR_OUTCOME_MISSING : PELLUCOR_OUTCOME_INCOMPLETE;
  }
  if (refusal != PELLUCOR_OUTCOME_DONE) {
    report(PELLUCOR_REPORT_END, refusal);
    return false;
  }
  if (worker_.joinable()) worker_.join();
  stopRequested_ = false;
  running_ = true;
  worker_ = std::thread([this] { run(); });
  return true;
}

void QuickTimeConverter::stop() {
  {
    std::lock_guard lock(reportMutex_);
    stopRequested_ = true;
  }
  if (worker_.joinable()) worker_.join();
  running_ = false;
}

void QuickTimeConverter::run() {
  const int32_t outcome = convert();
  if (outcome == PELLUCOR_OUTCOME_DONE) report(PELLUCOR_REPORT_PROGRESS, kComplete);
  report(PELLUCOR_REPORT_END, outcome);
  running_ = false;
}

// The conversion on the worker: its outcome. After a stop the outcome is not reported.
int32_t QuickTimeConverter::convert() {
  std::unique_ptr<mediagraph::MediaGraph> graph = mediagraph::MediaGraph::render(input_);
  if (!graph) return PELLUCOR_OUTCOME_OPEN_INPUT;
  if (!graph->build({output_, kVideoCompressor, kAudioFormatTag, window_})) return PELLUCOR_OUTCOME_OPEN_OUTPUT;
  const int64_t duration = graph->durationMicroseconds();
  const mediagraph::GraphEnding ending =
      mediagraph::runGraph(*graph, stopRequested_, std::chrono::milliseconds(kReportIntervalMilliseconds),
                           [&](const mediagraph::MediaGraph& running) {
                             return report(PELLUCOR_REPORT_PROGRESS,
                                           progressHundredths(running.positionMicroseconds(), duration));
                           });
  return ending == mediagraph::GraphEnding::Completed ? PELLUCOR_OUTCOME_DONE : PELLUCOR_OUTCOME_CONVERT_ERROR;
}

}  // namespace quorlane::pellucor
