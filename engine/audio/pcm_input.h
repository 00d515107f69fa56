#pragma once
#include <cstdint>
#include <vector>

#include "engine/job/job_context.h"

namespace quorlane::audio {

// Stages the job's PCM: pulls blocks from the SampleSource by output frame number and hands
// out interleaved signed 16-bit samples in any amounts.
class PcmInput {
 public:
  static constexpr size_t kBlockCapacity = 192000;

  explicit PcmInput(JobContext& job);

  // Resets the staging to the job's first frame and fetches the first block.
  bool start();
  // Fills out with n samples; a short end is padded with zeros. Returns n, or 0 when not one
  // whole sample was left (reported to the job progress as -1 when the source failed).
  // With a picture, the sound lasts as long as the picture: sound that ends early is completed
  // with silence (and a message says so), sound that runs longer is cut at the picture's end.
  int readSamples(int16_t* out, int n);

  // Interleaved samples of the picture's length at the job's audio rate, or -1 without a picture.
  static int64_t pictureSamples(const JobContext& job);

 private:
  // Fetches the next block unless the input is already exhausted; false once it is.
  bool fetchBlock();
  bool fetchNextBlock();
  bool blockUsedUp() const { return readOffset_ >= byteCount_; }
  // Copies up to wanted bytes from the source's blocks; the bytes copied.
  size_t copyFromSource(uint8_t* bytes, size_t wanted);
  void noteSilence(int64_t silentSamples);

  JobContext& job_;
  std::vector<uint8_t> block_;
  size_t byteCount_ = 0;
  size_t readOffset_ = 0;
  int32_t unitIndex_ = 0;
  bool failedInsideRange_ = false;
  bool exhausted_ = false;
  int64_t budget_ = -1;  // interleaved samples the job takes, -1 for all
  int64_t delivered_ = 0;
  bool silenceNoted_ = false;
};

}  // namespace quorlane::audio
