#pragma once
// One QuickTime/Flash to AVI conversion at a time, on a worker thread, with reports to the host's
// QuickTimeProgress callback.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "pellucor/pellucor.h"

namespace quorlane::pellucor {

class QuickTimeConverter {
 public:
  QuickTimeConverter() = default;
  ~QuickTimeConverter();
  QuickTimeConverter(const QuickTimeConverter&) = delete;
  QuickTimeConverter& operator=(const QuickTimeConverter&) = delete;

  bool setFiles(const char* input, const char* output);
  void setWindow(const QuorlanePreviewSink* window, QuickTimeProgress callback, intptr_t context);
  // Starts the job; false (after one end report) when it cannot start.
  bool start();
  // Ends a running job; no report follows once it returns.
  void stop();

 private:
  void run();
  void report(int32_t kind, int32_t value) const;
  void endWith(int32_t outcome);

  std::string input_;
  std::string output_;
  const QuorlanePreviewSink* window_ = nullptr;
  QuickTimeProgress callback_ = nullptr;
  intptr_t context_ = 0;
  std::thread worker_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
};

}  // namespace quorlane::pellucor
