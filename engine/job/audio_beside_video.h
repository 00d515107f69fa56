#pragma once
// The audio stage on a thread of its own while the video stage runs. The sound is read through a
// lock that the pictures share, and what the stage reports (messages and percentages) is kept and
// handed to the job after the video, so that the job reports as if the stages had run in turn.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/job/job_context.h"

namespace quorlane {

class EncodeStages;

// One source's pictures and sound, one call at a time. The pictures and blocks a call hands out
// stay valid while the other kind is fetched: the sources keep them apart.
class SerialisedSources final : public FrameSource, public SampleSource {
 public:
  explicit SerialisedSources(const SourceCallbacks& sources) : frames_(sources.frames), samples_(sources.samples) {}

  int32_t fetchFrame(int32_t outputFrame, SourceFrame& frame) override;
  bool offerPlanes(ChromaSiting siting) override;
  int32_t fetchPlanes(int32_t outputFrame, SourcePlanes& planes) override;
  int32_t fetchSamples(int32_t outputFrame, SampleBlock& block) override;
  bool deliversDecodedStream() const override;

 private:
  FrameSource* frames_;
  SampleSource* samples_;
  mutable std::mutex mutex_;
};

class AudioBesideVideo {
 public:
  // Starts the audio stage of job on a copy of its settings; the job reads its pictures through
  // the lock until finish().
  AudioBesideVideo(JobContext& job, EncodeStages& stages);
  // Stops the stage if it still runs and gives the job its sources back.
  ~AudioBesideVideo();
  AudioBesideVideo(const AudioBesideVideo&) = delete;
  AudioBesideVideo& operator=(const AudioBesideVideo&) = delete;

  // Once the video stage has ended (videoOk its outcome): the audio stage's outcome with its
  // reports replayed into the job, or nothing when its work does not count: the video failed or
  // stopped, or ended early so that the sound must be coded for fewer frames.
  std::optional<bool> finish(bool videoOk);

 private:
  struct Report {
    bool isPercent = false;
    int32_t percent = 0;
    std::string text;
  };

  static void keepMessage(intptr_t context, const char* text);
  static uint8_t keepPercent(int32_t percent, intptr_t context);
  // Waits for the stage's thread and gives the job its sources back.
  void join();
  void stop();
  bool replay();

  JobContext& job_;
  const SourceCallbacks jobSources_;
  SerialisedSources serialised_;
  const DiagnosticSink sink_;
  JobContext side_;
  std::vector<Report> reports_;  // written by the stage's thread until it is joined
  bool succeeded_ = false;
  std::thread thread_;
};

}  // namespace quorlane
