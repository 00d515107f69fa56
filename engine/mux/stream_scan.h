#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "engine/job/job_context.h"
#include "engine/mux/stream_info.h"

namespace quorlane {

// Which elementary streams a multiplex takes.
struct StreamSet {
  bool video = false;
  bool audio = false;
};

struct StreamSizes {
  double video = 0;
  double audio = 0;
};

// Checks that each stream of the set exists and starts like an MPEG video stream (sequence
// header) or an MPEG/AC-3 audio stream; returns the file sizes.
std::optional<StreamSizes> identifyStreams(JobContext& job, StreamSet streams);

// Walks the video stream once and writes one record per picture to unitsPath (created anew).
// firstPresentation becomes the smallest presentation time of the stream.
bool scanVideoStream(JobContext& job, const std::string& videoPath, const std::string& unitsPath,
                     VideoStreamInfo& info, double& firstPresentation, uint32_t& unitCount, double fileSize);

// Walks the audio stream once and writes one record per frame to unitsPath (created anew);
// every presentation time is offset by firstPresentation.
bool scanAudioStream(JobContext& job, const std::string& audioPath, const std::string& unitsPath,
                     AudioStreamInfo& info, double firstPresentation, uint32_t& unitCount, double fileSize);

// Picture period of a frame_rate_code in 27 MHz ticks (exact for every code); codes outside
// 1..8 count as 25 pictures per second.
double picturePeriodTicks(uint32_t pictureRateCode);

// Reports a percentage once per change.
class PercentSteps {
 public:
  // True when percent differs from the last one passed.
  bool advance(int percent) {
    if (percent == last_) return false;
    last_ = percent;
    return true;
  }

 private:
  int last_ = -1;
};

// How far a scan has read through its stream file ("Scanning video stream: 12% - ..."), reported
// once per whole percent.
class ScanProgress {
 public:
  ScanProgress(JobContext& job, const char* streamKind, double fileSize)
      : job_(job), streamKind_(streamKind), fileSize_(fileSize) {}

  void update(double byteOffset) {
    if (fileSize_ <= 0) return;
    const int percent = static_cast<int>(byteOffset / fileSize_ * 100.0);
    if (!steps_.advance(percent)) return;
    job_.diagnostics().format("Scanning %s stream: %d%% - byte offset %.0f of %.0f.", streamKind_, percent, byteOffset,
                              fileSize_);
    job_.reportProgress(percent);
  }

 private:
  JobContext& job_;
  const char* streamKind_;
  double fileSize_;
  PercentSteps steps_;
};

// The message for a marker bit that is not set, at a bit offset into the stream.
inline void reportMissingMarkerBit(const DiagnosticSink& sink, double bitOffset) {
  sink.format("Error in MPEG stream at offset (bits) %.0f: supposed marker bit not found.", bitOffset);
}

}  // namespace quorlane
