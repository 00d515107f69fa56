#include "engine/audio/pcm_input.h"

#include <algorithm>
#include <cstring>

namespace quorlane::audio {

PcmInput::PcmInput(JobContext& job) : job_(job), block_(kBlockCapacity) {}

bool PcmInput::start() {
  unitIndex_ = job_.firstFrame;
  readOffset_ = 0;
  byteCount_ = 0;
  failedInsideRange_ = false;
  exhausted_ = false;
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

int PcmInput::readSamples(int16_t* out, int n) {
  const size_t wanted = 2 * static_cast<size_t>(n);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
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
  if (got < 2) {
    // Only a source that failed inside the range is a failure; the normal end of the input
    // is not reported.
    if (failedInsideRange_) job_.reportProgress(-1);
    return 0;
  }
  std::memset(bytes + got, 0, wanted - got);
  return n;
}

}  // namespace quorlane::audio
