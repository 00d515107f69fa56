#pragma once
// The player's progress reports. The engine has no message loop on Linux, so the 500 ms timer runs
// on a thread of the player's own; the host's callback is called on that thread and hands what it
// reports over to the host's interface thread, as it does for conversions. The callback must not
// wait for a thread that is calling the player.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "quorlane/job_progress.h"

namespace quorlane {

// What the played media tells the timer, as a filter graph's events do.
enum class PlaybackEvent {
  Complete,    // the end of the media was reached; playback waits there
  ErrorAbort,  // playback failed and cannot go on
};

// The side of the player the timer serves.
class ProgressSource {
 public:
  virtual ~ProgressSource() = default;
  virtual std::optional<PlaybackEvent> nextEvent() = 0;  // one event, without waiting
  virtual void restartFromBeginning() = 0;
  virtual int64_t position() const = 0;  // 100-ns units
  virtual int64_t stopPosition() const = 0;  // 100-ns units, 0 when unknown
};

// One run of the timer procedure: an end reports 100 and starts playback again from the beginning;
// an error reports 100 and answers false (the reports end); otherwise the callback, when set, gets
// trunc(position x 100 / stop), 100 shown as 99. Nothing is reported while the stop is unknown.
bool reportProgress(ProgressSource& source, JobProgress callback, intptr_t context);

// Runs the timer procedure every 500 ms for the current player. One player is current at a time in
// the process: starting a timer makes its player current, and the timer of the player that was
// current before stops reporting.
class ProgressTimer {
 public:
  static constexpr auto kPeriod = std::chrono::milliseconds(500);

  ProgressTimer() = default;
  ~ProgressTimer() { stop(); }
  ProgressTimer(const ProgressTimer&) = delete;
  ProgressTimer& operator=(const ProgressTimer&) = delete;

  // Starts (or restarts) the reports of the source; the source must outlive stop().
  void start(ProgressSource& source, JobProgress callback, intptr_t context);
  // Ends the reports; the timer's thread has ended when this returns and its player is not current.
  void stop();
  // True while this timer's player is the current one.
  bool current() const;

 private:
  void run(ProgressSource& source, JobProgress callback, intptr_t context);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorlane
