#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engine/api/library_state.h"
#include "engine/source/fitted_source.h"
#include "engine/source/job_source.h"
#include "quorlane/job_progress.h"
#include "quorlane/preview_sink.h"

namespace quorlane {

// The AVI-to-MPEG converter: owns the job's input, lets the host choose the preset and the output
// name, and runs the job driver on a worker thread that reports through the host's JobProgress.
// Every converter of a library shares that library's ConverterEngine; one job runs at a time.
// The host must not destroy it from inside a progress report made during the job (the final
// report is fine).
class AviToMpegConverter {
 public:
  AviToMpegConverter(ConverterEngine& engine, EncodeStages& stages);
  ~AviToMpegConverter();
  AviToMpegConverter(const AviToMpegConverter&) = delete;
  AviToMpegConverter& operator=(const AviToMpegConverter&) = delete;

  // openInput on "test.avi" in the working folder, MPEG-1 PAL, no split, start without preview
  // or callback.
  bool selfTest();
  // Analyses the input and proposes the output name (input name with ".mpg"). Refused while a
  // job runs. With the job option "fit to the target" any file the media libraries read is taken.
  bool openInput(const std::string& path);
  // Returns the length of the path plus 1.
  int32_t setOutputPath(const std::string& path);
  void selectPreset(TargetFormat target, bool pal);
  void setSplitSize(int32_t mebibytes);
  // Reopens the input and starts the job on the worker thread. False when the streams cannot be
  // reopened, a job of this library is still running, or a file of the job would be the input.
  // With the job option "fit to the target", an input that does not already fit the preset is
  // fitted to it (FittedSource) and each change is posted as a note.
  bool start(const QuorlanePreviewSink* preview, JobProgress callback, intptr_t context);

  // Stops a running job at its next check and waits for the worker thread to end.
  void stop();
  // Waits until the job has ended and made its final report, without stopping it.
  void waitUntilFinished();

  bool running() const { return converterRunning_.load() != 0; }
  const std::string& outputPath() const { return outputPath_; }
  const JobSource& source() const { return source_; }
  // The fitted input of the last job started, when it was fitted.
  const FittedSource* fittedSource() const { return fitting_ ? fitted_.get() : nullptr; }

 private:
  static uint8_t relayProgress(int32_t percent, intptr_t converter);
  bool settleWorker();
  bool jobWouldWriteOverInput(const EncodeRequest& request) const;
  bool chooseFittedSource(const JobOptions& options);
  bool startFitted();
  void postNotes(const EncodeRequest& request) const;
  bool launchWorker();
  void runJob();
  void finishWorker();

  ConverterEngine& engine_;
  EncodeStages& stages_;
  JobSource source_;
  std::string inputPath_;
  bool aviInput_ = false;  // the input opened on the AVI path
  std::unique_ptr<FittedSource> fitted_;
  bool fitting_ = false;      // the job runs on fitted_
  std::unique_ptr<FittedSource> openedFitted_;  // opened with the input, until the first start takes it
  FitTarget openedTarget_;                      // what openedFitted_ was opened for
  VideoSettings presetVideo_;  // the video settings a fitted job replaced, restored after it
  std::string outputPath_;
  JobProgress callback_ = nullptr;
  intptr_t context_ = 0;

  std::thread worker_;
  std::atomic<int32_t> converterRunning_{0};
  std::atomic<bool> stopRequested_{false};
  std::mutex workerMutex_;
  std::condition_variable workerFinished_;
  bool workerDone_ = true;
};

}  // namespace quorlane
