#include "engine/audio/pcm_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorlane::audio {

PcmInput::PcmInput(JobContext& job) : job_(job), block_(kBlockCapacity) {}

bool PcmInput::start() {
  unitIndex_ = job_.firstFrame;
  readOffset_ = 0;
  byteCount_ = 0;
  failedInsideRange_ = false;
  exhausted_ = false;
  budget_ = pictureSamples(job_);
  delivered_ = 0;
  silenceNoted_ = false;
  return fetchBlock();
}

bool PcmInput::fetchBlock() {
  if (exhausted_) return false;
  exhausted_ = !fetchNextBlock();
  return !exhausted_;
}

bool PcmInput::fetchNextBlock() {
  SampleSource* source = job_.sources.samples;
  const int32_t position = unitIndex_ - job_.firstFrame;
  const int32_t unitCount = job_.frameCount;
  if (source == nullptr) return false;
  if (!source->deliversDecodedStream() && position > unitCount) return false;

  SampleBlock block;
  block.framesCovered = 1;
  block.byteCount = 0;
  const int32_t result = source->fetchSamples(unitIndex_, block);
  if (result != kSourceOk || block.byteCount <= 0 || block.data == nullptr) {
    if (result == kSourceNoMoreAudio) return false;
    if (position < unitCount) {
      job_.diagnostics().format("  Could not get audio data at frame %d, error code %d.", unitIndex_, result);
      failedInsideRange_ = true;
      return false;
    }
    if (block.byteCount <= 0 || block.data == nullptr) return false;  // past the range: bytes still count
  }
  const size_t bytes = static_cast<size_t>(block.byteCount);
  if (bytes > kBlockCapacity) {
    job_.diagnostics().post("Returned buffer size is greater than temporary audio buffer size.");
    return false;
  }
  std::memcpy(block_.data(), block.data, bytes);
  byteCount_ = bytes;
  readOffset_ = 0;
  unitIndex_ += block.framesCovered;

  const int32_t done = unitIndex_ - job_.firstFrame;
  const int percent = unitCount > 0 ? static_cast<int>(static_cast<double>(done) / unitCount * 100.0) : 0;
  job_.diagnostics().format("Audio: %d%% - frame %d of %d.", percent, done, unitCount);
  job_.reportProgress(std::min(percent, 99));
  return true;
}

int64_t PcmInput::pictureSamples(const JobContext& job) {
  const double frameRate = job.params.video.frameRate;
  if (!job.params.encodeVideo || !(frameRate > 0.0) || job.frameCount <= 0 || job.audioSampleRate <= 0) return -1;
  const int channels = job.params.audio.mode == 3 ? 1 : 2;
  return std::llround(job.frameCount * static_cast<double>(job.audioSampleRate) / frameRate) * channels;
}

size_t PcmInput::copyFromSource(uint8_t* bytes, size_t wanted) {
  size_t got = 0;
  bool fetched = true;
  if (blockUsedUp()) fetched = fetchBlock();
  while (fetched && got < wanted) {
    const size_t take = std::min(wanted - got, byteCount_ - readOffset_);
    std::memcpy(bytes + got, block_.data() + readOffset_, take);
    got += take;
    readOffset_ += take;
    if (blockUsedUp()) fetched = fetchBlock();
  }
  return got;
}

void PcmInput::noteSilence(int64_t silentSamples) {
  if (silenceNoted_ || silentSamples <= 0) return;
  silenceNoted_ = true;
  const int channels = job_.params.audio.mode == 3 ? 1 : 2;
  job_.diagnostics().format("Sound ends %.2f s before the picture: completed with silence.",
                            static_cast<double>(silentSamples) / channels / job_.audioSampleRate);
}

int PcmInput::readSamples(int16_t* out, int n) {
  // With a picture the job takes exactly the picture's length of sound.
  const int64_t left = budget_ < 0 ? n : std::min<int64_t>(n, budget_ - delivered_);
  if (left <= 0) return 0;
  const size_t wanted = 2 * static_cast<size_t>(left);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
  const size_t got = copyFromSource(bytes, wanted);
  if (failedInsideRange_ && got < 2) {
    // A source that failed inside the range is a failure; its message went to the sink.
    job_.reportProgress(-1);
    return 0;
  }
  if (got < wanted && budget_ >= 0 && !failedInsideRange_) {
    noteSilence(budget_ - delivered_ - static_cast<int64_t>(got / 2));
  } else if (got < 2) {
    return 0;  // the normal end of the input is not reported
  }
  std::memset(bytes + got, 0, 2 * static_cast<size_t>(n) - got);
  delivered_ += left;
  return n;
}

}  // namespace quorlane::audio
