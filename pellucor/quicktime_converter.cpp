#include "pellucor/quicktime_converter.h"

#include "pellucor/quicktime_support.h"

namespace quorlane::pellucor {

QuickTimeConverter::~QuickTimeConverter() { stop(); }

bool QuickTimeConverter::setFiles(const char* input, const char* output) {
  if (input == nullptr || output == nullptr) return false;
  input_ = input;
  output_ = output;
  return true;
}

void QuickTimeConverter::setWindow(const QuorlanePreviewSink* window, QuickTimeProgress callback,
                                   intptr_t context) {
  window_ = window;
  callback_ = callback;
  context_ = context;
}

void QuickTimeConverter::report(int32_t kind, int32_t value) const {
  if (callback_ == nullptr) return;
  const int32_t values[2] = {kind, value};
  callback_(context_, values);
}

void QuickTimeConverter::endWith(int32_t outcome) { report(PELLUCOR_REPORT_END, outcome); }

bool QuickTimeConverter::start() {
  if (running_.load() || input_.empty() || output_.empty()) {
    endWith(PELLUCOR_OUTCOME_INITIALISE);
    return false;
  }
  const int32_t status = quickTimeStatus();
  if (status != PELLUCOR_STATUS_READY) {
    endWith(status == PELLUCOR_STATUS_MISSING ? PELLUCOR_OUTCOME_MISSING : PELLUCOR_OUTCOME_INCOMPLETE);
    return false;
  }
  if (worker_.joinable()) worker_.join();
  stopRequested_ = false;
  running_ = true;
  worker_ = std::thread([this] { run(); });
  return true;
}

void QuickTimeConverter::stop() {
  stopRequested_ = true;
  if (worker_.joinable()) worker_.join();
  running_ = false;
}

void QuickTimeConverter::run() {
  // The conversion pipeline is not built yet.
  if (!stopRequested_.load()) endWith(PELLUCOR_OUTCOME_INITIALISE);
  running_ = false;
}

}  // namespace quorlane::pellucor
