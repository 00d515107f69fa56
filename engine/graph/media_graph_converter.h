#pragma once
// The media-graph transcoder: opens any file the media graph can decode, builds the compressor
// chains for "ALL to AVI" ("IV50", PCM) or "ALL to DivX" ("Divx", MPEG Layer-3) and runs the graph
// on a worker thread that reports progress through the host's JobProgress callback.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/mediagraph/media_graph.h"
#include "quorlane/job_progress.h"
#include "quorlane/preview_sink.h"

namespace quorlane {

class MediaGraphConverter {
 public:
  MediaGraphConverter() = default;
  // Stops a running conversion and tears the graph down.
  ~MediaGraphConverter();
  MediaGraphConverter(const MediaGraphConverter&) = delete;
  MediaGraphConverter& operator=(const MediaGraphConverter&) = delete;

  // Stops and tears down what there was, then opens the source and its decoders. False for an
  // empty path or a file with nothing that can be decoded; a stream without a decoder is left out.
  bool openSource(const std::string& path);
  // The destination of the next conversion; answers the length copied (with its terminator).
  int32_t setDestination(const std::string& path);
  // Builds the chains and starts the worker. False, with nothing started, when no source is open,
  // a job runs, no compressor matches the FourCC text or the audio tag, or a stage or the
  // destination cannot be made.
  bool startConversion(const QuorlanePreviewSink* preview, JobProgress callback, intptr_t context,
                       const std::string& videoFourCC, int32_t audioFormatTag);
  // Ends a running conversion: no callback is called once it returns; the worker is joined and the
  // destination is left complete as far as it was written.
  void stopConversion();

  // How often the worker reports progress, at most.
  static constexpr int kReportIntervalMilliseconds = 500;

 private:
  void work();
  bool report(int32_t percent);
  void teardownGraph() { graph_.reset(); }

  std::string destination_;
  std::unique_ptr<platform::mediagraph::MediaGraph> graph_;
  std::thread worker_;
  std::mutex reportMutex_;  // held while the worker reports, and while a stop removes the callback
  JobProgress callback_ = nullptr;
  intptr_t context_ = 0;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
};

}  // namespace quorlane
