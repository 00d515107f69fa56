#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/job/job_context.h"

namespace quorlane::test {

// Interleaved 16-bit PCM handed out in blocks of one output frame each.
class SyntheticSampleSource : public SampleSource {
 public:
  SyntheticSampleSource(std::vector<int16_t> pcm, int channels, int samplesPerUnit)
      : pcm_(std::move(pcm)), channels_(channels), samplesPerUnit_(samplesPerUnit) {}

  int32_t failAtUnit = -1;      // answer failureCode from this unit on
  int32_t failureCode = kSourceFailed;
  std::vector<int32_t> requestedUnits;

  int32_t fetchSamples(int32_t outputFrame, SampleBlock& block) override;

 private:
  std::vector<int16_t> pcm_;
  int channels_;
  int samplesPerUnit_;
  size_t position_ = 0;  // in samples (all channels)
  std::vector<int16_t> block_;
};

struct AudioJob {
  int sampleRate = 48000;
  int channels = 2;
  int layer = 2;
  int bitrateIndex = 11;
  int model = 2;
  int errorProtection = 0;
  int mode = -1;               // -1: from the channel count
  int samplesPerUnit = 1920;   // per channel, one output frame's worth
  bool referenceKernels = false;
  int abortAfterReports = -1;  // the progress callback answers 0 at this report
  bool readStream = true;      // read the output back (not for device files)
};

struct StageResult {
  bool ok = false;
  std::vector<uint8_t> stream;
  std::vector<int> progress;
  std::vector<std::string> messages;
};

// Runs the audio stage over the source; unitCount output frames form the job's range.
StageResult runAudioStage(const AudioJob& job, SampleSource& source, int unitCount, const std::string& path);
// Convenience: the whole of pcm, its range the number of units it fills.
StageResult runAudioStage(const AudioJob& job, const std::vector<int16_t>& pcm, const std::string& path);

// Frame headers of an MPEG audio stream: offsets and sizes, or an empty list on a broken chain.
struct FrameInfo {
  size_t offset;
  size_t size;
  int padding;
  int protectedByCrc;
  int mode;
};
std::vector<FrameInfo> walkFrames(const std::vector<uint8_t>& stream);

struct Decoded {
  bool ok = false;
  std::string log;
  std::vector<int16_t> pcm;  // interleaved
};
// Strict ffmpeg decode (CRC checked, any error fatal).
Decoded decodeWithFfmpeg(const std::string& path, int channels);
Decoded decodeWithMpg123(const std::string& path);

// Signals, interleaved; amplitude in full-scale units.
std::vector<int16_t> sineWave(int sampleRate, int channels, double seconds, double hz, double amplitude);
std::vector<int16_t> sineSweep(int sampleRate, int channels, double seconds, double fromHz, double toHz, double amplitude);
std::vector<int16_t> tonesAndNoise(int sampleRate, int channels, double seconds, unsigned seed);

// Signal-to-noise ratio of decoded against reference (dB), at the best alignment within
// maxDelay samples, over the middle of the signal; also gives the delay found.
double measureSnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int channels,
                    int maxDelay, int* delayFound = nullptr);
double rmsDb(const std::vector<int16_t>& pcm, size_t from, size_t to);

}  // namespace quorlane::test
