#include "engine/job/audio_beside_video.h"

#include "engine/job/job_driver.h"

namespace quorlane {

int32_t SerialisedSources::fetchFrame(int32_t outputFrame, SourceFrame& frame) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return frames_->fetchFrame(outputFrame, frame);
}

bool SerialisedSources::offerPlanes(ChromaSiting siting) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return frames_->offerPlanes(siting);
}

int32_t SerialisedSources::fetchPlanes(int32_t outputFrame, SourcePlanes& planes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return frames_->fetchPlanes(outputFrame, planes);
}

int32_t SerialisedSources::fetchSamples(int32_t outputFrame, SampleBlock& block) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return samples_->fetchSamples(outputFrame, block);
}

bool SerialisedSources::deliversDecodedStream() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return samples_->deliversDecodedStream();
}

AudioBesideVideo::AudioBesideVideo(JobContext& job, EncodeStages& stages)
    : job_(job),
      jobSources_(job.sources),
      serialised_(job.sources),
      // Messages are kept only when the job's sink passes them on.
      sink_(job.diagnostics().wanted() ? &AudioBesideVideo::keepMessage : nullptr, reinterpret_cast<intptr_t>(this)) {
  copyJobSettings(job, side_);
  side_.sources = {&serialised_, &serialised_};
  side_.sink = &sink_;
  side_.progressCallback = &AudioBesideVideo::keepPercent;
  side_.progressContext = reinterpret_cast<intptr_t>(this);
  side_.jobRunning = 1;
  job.sources = side_.sources;
  thread_ = std::thread([this, &stages] { succeeded_ = stages.encodeAudio(side_); });
}

AudioBesideVideo::~AudioBesideVideo() { stop(); }

void AudioBesideVideo::keepMessage(intptr_t context, const char* text) {
  reinterpret_cast<AudioBesideVideo*>(context)->reports_.push_back({false, 0, text});
}

uint8_t AudioBesideVideo::keepPercent(int32_t percent, intptr_t context) {
  auto* self = reinterpret_cast<AudioBesideVideo*>(context);
  self->reports_.push_back({true, percent, {}});
  // A job stopped meanwhile stops the sound too.
  return self->job_.abortPending() ? 0 : 1;
}

void AudioBesideVideo::join() {
  thread_.join();
  job_.sources = jobSources_;
}

void AudioBesideVideo::stop() {
  if (!thread_.joinable()) return;
  side_.abortRequested = 1;
  join();
}

std::optional<bool> AudioBesideVideo::finish(bool videoOk) {
  const bool counts = videoOk && !job_.abortPending() && job_.frameCount == side_.frameCount;
  if (!counts) {
    stop();
    return std::nullopt;
  }
  join();
  return replay() && succeeded_;
}

bool AudioBesideVideo::replay() {
  for (const Report& report : reports_) {
    if (!report.isPercent) {
      job_.diagnostics().post(report.text);
      continue;
    }
    job_.reportProgress(report.percent);
    if (job_.abortPending()) return false;
  }
  return true;
}

}  // namespace quorlane
