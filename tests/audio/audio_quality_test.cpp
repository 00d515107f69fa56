// What a listener would notice: signal-to-noise ratios, silence, levels; and the stage's edge
// cases: silent blocks, short last block, failing source, abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/audio/audio_tables.h"
#include "engine/audio/pcm_input.h"
#include "engine/job/bit_reader.h"
#include "tests/audio/audio_test_support.h"
#include "tests/support/test_support.h"

namespace quorlane::test {
namespace {

TEST(AudioQuality, SweepAndTonesWithNoiseDecodeClose) {
  struct Case {
    const char* name;
    std::vector<int16_t> pcm;
    double minimumSnrDb;
  };
  const Case cases[] = {
      {"sine sweep 40 Hz - 16 kHz", sineSweep(48000, 2, 2.0, 40.0, 16000.0, 0.5), 40.0},
      {"five tones and noise", tonesAndNoise(48000, 2, 2.0, 11), 20.0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("q.mp2");
    AudioJob job;  // the stereo preset: 48 kHz, Layer II, 224 kbit/s, model 2
    ASSERT_TRUE(runAudioStage(job, c.pcm, path).ok);
    const Decoded decoded = decodeWithFfmpeg(path, 2);
    ASSERT_TRUE(decoded.ok) << decoded.log;
    int delay = 0;
    const double snr = measureSnrDb(c.pcm, decoded.pcm, 2, 1200, &delay);
    std::printf("[ %s ] SNR %.2f dB, delay %d samples\n", c.name, snr, delay);
    EXPECT_GT(snr, c.minimumSnrDb) << c.name;
    EXPECT_EQ(delay, 481) << c.name;  // the analysis and synthesis filter banks together
  }
}

TEST(AudioQuality, SilenceStaysSilentAndToneKeepsItsLevel) {
  for (const int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    TempDir dir;
    AudioJob job;
    job.channels = channels;
    job.bitrateIndex = channels == 2 ? 11 : 10;

    const std::string silentPath = dir.file("silence.mp2");
    ASSERT_TRUE(runAudioStage(job, std::vector<int16_t>(48000 * channels, 0), silentPath).ok);
    const Decoded silent = decodeWithFfmpeg(silentPath, channels);
    ASSERT_TRUE(silent.ok) << silent.log;
    ASSERT_FALSE(silent.pcm.empty());
    EXPECT_TRUE(std::all_of(silent.pcm.begin(), silent.pcm.end(), [](int16_t v) { return v == 0; }));

    const std::string tonePath = dir.file("tone.mp2");
    const double amplitude = std::pow(10.0, -20.0 / 20.0);  // -20 dBFS peak
    const std::vector<int16_t> tone = sineWave(48000, channels, 1.0, 997.0, amplitude);
    ASSERT_TRUE(runAudioStage(job, tone, tonePath).ok);
    const Decoded decoded = decodeWithFfmpeg(tonePath, channels);
    ASSERT_TRUE(decoded.ok) << decoded.log;
    const size_t from = 9600 * channels;
    const size_t to = 38400 * channels;
    const double inputLevel = rmsDb(tone, from, to);
    const double outputLevel = rmsDb(decoded.pcm, from + 481 * channels, to + 481 * channels);
    std::printf("[ -20 dBFS tone, %d ch ] in %.3f dB, out %.3f dB\n", channels, inputLevel, outputLevel);
    EXPECT_NEAR(outputLevel, inputLevel, 0.1);
  }
}

// Reads the first Layer II frame of a 48 kHz, 224 kbit/s stereo stream (table B.2a, no CRC)
// and returns the transmitted scale-factor indexes.
std::vector<int> firstFrameScaleFactors(const std::string& path) {
  BitReader reader;
  EXPECT_TRUE(reader.open(path));
  uint32_t header = 0;
  reader.readBits(header, 32);
  const audio::AllocationTable& table = audio::allocationTable(0);
  int allocation[2][32] = {};
  for (int sb = 0; sb < table.subbandLimit; ++sb)
    for (int ch = 0; ch < 2; ++ch) {
      uint32_t v = 0;
      reader.readBits(v, table.width[sb]);
      allocation[ch][sb] = static_cast<int>(v);
    }
  int scfsi[2][32] = {};
  for (int sb = 0; sb < table.subbandLimit; ++sb)
    for (int ch = 0; ch < 2; ++ch)
      if (allocation[ch][sb]) {
        uint32_t v = 0;
        reader.readBits(v, 2);
        scfsi[ch][sb] = static_cast<int>(v);
      }
  std::vector<int> indexes;
  for (int sb = 0; sb < table.subbandLimit; ++sb)
    for (int ch = 0; ch < 2; ++ch) {
      if (!allocation[ch][sb]) continue;
      const int count = scfsi[ch][sb] == 0 ? 3 : scfsi[ch][sb] == 2 ? 1 : 2;
      for (int i = 0; i < count; ++i) {
        uint32_t v = 0;
        reader.readBits(v, 6);
        indexes.push_back(static_cast<int>(v));
      }
    }
  reader.close();
  return indexes;
}

TEST(AudioEdges, DigitalSilenceSendsScaleFactorIndex63) {
  TempDir dir;
  const std::string path = dir.file("s.mp2");
  AudioJob job;
  ASSERT_TRUE(runAudioStage(job, std::vector<int16_t>(2 * 1152 * 4, 0), path).ok);
  const std::vector<int> indexes = firstFrameScaleFactors(path);
  ASSERT_FALSE(indexes.empty());
  EXPECT_TRUE(std::all_of(indexes.begin(), indexes.end(), [](int i) { return i == 63; }));
}

TEST(AudioEdges, ShortLastBlockIsPaddedWithZeros) {
  // Two blocks: 1152 sample pairs, then 1000; the second frame ends in 152 zero pairs.
  std::vector<int16_t> pcm(2 * 2152);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(1 + i % 1000);
  SyntheticSampleSource source(pcm, 2, 1152);
  JobContext job;
  job.sources.samples = &source;
  job.firstFrame = 0;
  job.frameCount = 2;
  audio::PcmInput input(job);
  ASSERT_TRUE(input.start());
  std::vector<int16_t> frame(2304, -1);
  ASSERT_EQ(input.readSamples(frame.data(), 2304), 2304);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), pcm.begin()));
  ASSERT_EQ(input.readSamples(frame.data(), 2304), 2304);
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 2000, pcm.begin() + 2304));
  EXPECT_TRUE(std::all_of(frame.begin() + 2000, frame.end(), [](int16_t v) { return v == 0; }));
  EXPECT_EQ(input.readSamples(frame.data(), 2304), 0);
  // The range 0..1 allows a look at unit 2, no further.
  EXPECT_EQ(source.requestedUnits, (std::vector<int32_t>{0, 1, 2}));
}

TEST(AudioEdges, SourceEndingInsideTheRangeShortensTheStream) {
  struct Case {
    int32_t code;
    bool message;
  };
  for (const Case c : {Case{kSourceFailed, true}, Case{kSourceNoMoreAudio, false}}) {
    SCOPED_TRACE(c.code);
    TempDir dir;
    const std::string path = dir.file("f.mp2");
    AudioJob job;
    SyntheticSampleSource source(tonesAndNoise(48000, 2, 1.0, 5), 2, 1920);
    source.failAtUnit = 10;
    source.failureCode = c.code;
    const StageResult run = runAudioStage(job, source, 25, path);
    EXPECT_TRUE(run.ok);
    const auto frames = walkFrames(run.stream);
    EXPECT_EQ(frames.size(), 17u);  // 10 x 1920 sample pairs fill 16 frames and part of a 17th
    const bool reported = std::find(run.messages.begin(), run.messages.end(),
                                    "  Could not get audio data at frame 10, error code 4.") != run.messages.end();
    EXPECT_EQ(reported, c.message);
    const bool failureReported = std::find(run.progress.begin(), run.progress.end(), -1) != run.progress.end();
    EXPECT_EQ(failureReported, c.message);
    EXPECT_TRUE(decodeWithFfmpeg(path, 2).ok);
  }
}

TEST(AudioEdges, OversizedBlockEndsTheStream) {
  // A second block one sample pair beyond the 192,000-byte staging block.
  class GrowingSource : public SampleSource {
   public:
    int32_t fetchSamples(int32_t outputFrame, SampleBlock& block) override {
      pcm_.assign(outputFrame == 0 ? 2 * 1920 : 2 * 48001, 1000);
      block.data = reinterpret_cast<const uint8_t*>(pcm_.data());
      block.byteCount = static_cast<int32_t>(pcm_.size() * 2);
      return kSourceOk;
    }

   private:
    std::vector<int16_t> pcm_;
  } source;
  TempDir dir;
  const StageResult run = runAudioStage(AudioJob{}, source, 10, dir.file("o.mp2"));
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(walkFrames(run.stream).size(), 2u);  // 1920 sample pairs: one whole frame and a padded one
  EXPECT_NE(std::find(run.messages.begin(), run.messages.end(),
                      "Returned buffer size is greater than temporary audio buffer size."),
            run.messages.end());
}

TEST(AudioEdges, NormalEndReportsNoFailureAndProgressStaysBelow100) {
  TempDir dir;
  AudioJob job;
  const StageResult run = runAudioStage(job, tonesAndNoise(48000, 2, 0.4, 1), dir.file("n.mp2"));
  ASSERT_TRUE(run.ok);
  ASSERT_FALSE(run.progress.empty());
  EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
  EXPECT_GE(run.progress.front(), 0);
  EXPECT_EQ(run.progress.back(), 99);
}

TEST(AudioEdges, AbortBetweenFramesReturnsFalseAndKeepsFrames) {
  TempDir dir;
  const std::string path = dir.file("a.mp2");
  AudioJob job;
  job.abortAfterReports = 5;  // the host answers "stop" to the fifth report
  const StageResult run = runAudioStage(job, tonesAndNoise(48000, 2, 1.0, 2), path);
  EXPECT_FALSE(run.ok);
  const auto frames = walkFrames(run.stream);
  EXPECT_GT(frames.size(), 0u);
  EXPECT_LT(frames.size(), 41u);
  EXPECT_TRUE(decodeWithFfmpeg(path, 2).ok);
}

TEST(AudioEdges, JobsAreIndependentAndKernelVariantsAgree) {
  // The same input twice in one process, and once more with the plain kernels: one stream.
  TempDir dir;
  const std::vector<int16_t> pcm = tonesAndNoise(44100, 2, 0.5, 8);
  for (const int layer : {1, 2}) {
    SCOPED_TRACE(layer);
    AudioJob job;
    job.sampleRate = 44100;
    job.layer = layer;
    job.bitrateIndex = layer == 1 ? 12 : 11;
    const StageResult first = runAudioStage(job, pcm, dir.file("1.mp2"));
    const StageResult second = runAudioStage(job, pcm, dir.file("2.mp2"));
    job.referenceKernels = true;
    const StageResult plain = runAudioStage(job, pcm, dir.file("3.mp2"));
    ASSERT_TRUE(first.ok && second.ok && plain.ok);
    EXPECT_EQ(first.stream, second.stream);
    EXPECT_EQ(first.stream, plain.stream);
  }
}

TEST(AudioEdges, FfmpegCatchesACorruptedCrc) {
  TempDir dir;
  const std::string path = dir.file("c.mp2");
  AudioJob job;
  job.errorProtection = 1;
  ASSERT_TRUE(runAudioStage(job, tonesAndNoise(48000, 2, 0.3, 4), path).ok);
  ASSERT_TRUE(decodeWithFfmpeg(path, 2).ok);
  std::vector<uint8_t> bytes = readFileBytes(path);
  const auto frames = walkFrames(bytes);
  ASSERT_GT(frames.size(), 3u);
  bytes[frames[2].offset + 5] ^= 0x01;  // a bit of the third frame's CRC word
  writeFileBytes(path, bytes);
  EXPECT_FALSE(decodeWithFfmpeg(path, 2).ok);
}

TEST(AudioEdges, RejectedSettingsAndFiles) {
  TempDir dir;
  const std::vector<int16_t> pcm = tonesAndNoise(48000, 2, 12.0, 6);
  struct Case {
    const char* name;
    AudioJob job;
    std::string path;
    std::string message;
  };
  AudioJob badRate;
  badRate.sampleRate = 22050;
  AudioJob freeFormat;
  freeFormat.bitrateIndex = 0;
  AudioJob deviceFull;  // every write fails once the first 262,144 bytes are flushed
  deviceFull.readStream = false;
  const Case cases[] = {
      {"rate", badRate, dir.file("r.mp2"), "Unknown audio sampling rate"},
      {"free format", freeFormat, dir.file("f.mp2"), "Free-format audio bit rates are not supported."},
      {"folder missing", AudioJob{}, dir.file("missing/x.mp2"), "Unable to open file " + dir.file("missing/x.mp2") + " for writing."},
      {"write failure", deviceFull, "/dev/full", "Could not write to file /dev/full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StageResult run = runAudioStage(c.job, pcm, c.path);
    EXPECT_FALSE(run.ok);
    EXPECT_NE(std::find(run.messages.begin(), run.messages.end(), c.message), run.messages.end());
  }
}

}  // namespace
}  // namespace quorlane::test
