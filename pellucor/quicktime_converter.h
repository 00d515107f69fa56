#pragma once
// One QuickTime/Flash to AVI conversion at a time, on a worker thread, over the platform's media
// graph with the compressors of "ALL to AVI" (Motion JPEG, PCM); it reports to the host's
// QuickTimeProgress callback.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "pellucor/pellucor.h"

namespace quorlane::pellucor {

// Progress in hundredths of a percent: trunc(position x 10000 / duration), at most 9999 while the
// conversion runs (10000 comes with completion); 0 while the duration is unknown.
int32_t progressHundredths(int64_t position, int64_t duration);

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

  static constexpr int kReportIntervalMilliseconds = 500;

 private:
  void run();
  int32_t convert();
  bool report(int32_t kind, int32_t value);

  std::string input_;
  std::string output_;
  const QuorlanePreviewSink* window_ = nullptr;
  QuickTimeProgress callback_ = nullptr;
  intptr_t context_ = 0;
  std::thread worker_;
  std::mutex reportMutex_;  // held while reporting, and while a stop silences the reports
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
};

}  // namespace quorlane::pellucor
