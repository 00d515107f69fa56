// The audio stage end to end: our streams against ffmpeg and mpg123.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/audio/audio_test_support.h"
#include "tests/support/test_support.h"

namespace quorlane::test {
namespace {

struct DecodeCase {
  const char* name;
  AudioJob job;
  double minimumSnrDb;
};

// Rate, channels, layer, bit-rate index, model, CRC, mode (-1 = from channels).
const DecodeCase kDecodeCases[] = {
    {"L2_48k_stereo_224_model2", {48000, 2, 2, 11, 2, 0}, 25.0},
    {"L2_44k_stereo_224_model2_crc", {44100, 2, 2, 11, 2, 1}, 25.0},
    {"L2_32k_stereo_224_model1", {32000, 2, 2, 11, 1, 0}, 25.0},
    {"L2_48k_mono_192_model1_crc", {48000, 1, 2, 10, 1, 1}, 25.0},
    {"L2_44k_mono_192_model2", {44100, 1, 2, 10, 2, 0}, 25.0},
    {"L2_32k_mono_192_model2_crc", {32000, 1, 2, 10, 2, 1}, 25.0},
    {"L2_48k_joint_128_model2_crc", {48000, 2, 2, 8, 2, 1, 1}, 12.0},
    {"L2_48k_stereo_64_tableC", {48000, 2, 2, 4, 2, 0}, 8.0},
    {"L2_32k_stereo_96_tableD_crc", {32000, 2, 2, 6, 1, 1}, 10.0},
    {"L1_44k_stereo_384_model2_crc", {44100, 2, 1, 12, 2, 1}, 25.0},
    {"L1_48k_mono_192_model1", {48000, 1, 1, 6, 1, 0}, 20.0},
    {"L1_32k_joint_256_model1_crc", {32000, 2, 1, 8, 1, 1, 1}, 15.0},
};

class AudioDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(AudioDecodeTest, DecodersAcceptStreamAndSignalSurvives) {
  const DecodeCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("out.mp2");
  const std::vector<int16_t> pcm = tonesAndNoise(c.job.sampleRate, c.job.channels, 0.6, 7);
  const StageResult run = runAudioStage(c.job, pcm, path);
  ASSERT_TRUE(run.ok);
  const auto frames = walkFrames(run.stream);
  ASSERT_FALSE(frames.empty()) << "frame chain broken";
  for (const FrameInfo& f : frames) EXPECT_EQ(f.protectedByCrc, c.job.errorProtection);

  const Decoded ff = decodeWithFfmpeg(path, c.job.channels);
  EXPECT_TRUE(ff.ok) << ff.log;
  const Decoded mpg = decodeWithMpg123(path);
  EXPECT_TRUE(mpg.ok) << mpg.log;
  const size_t samplesPerFrame = c.job.layer == 1 ? 384 : 1152;
  EXPECT_EQ(ff.pcm.size(), frames.size() * samplesPerFrame * c.job.channels);

  const double snr = measureSnrDb(pcm, ff.pcm, c.job.channels, 1200);
  EXPECT_GT(snr, c.minimumSnrDb);
  std::printf("[ %s ] SNR %.1f dB over %zu frames\n", c.name, snr, frames.size());
}

INSTANTIATE_TEST_SUITE_P(Table, AudioDecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FrameSizeCase {
  const char* name;
  int sampleRate;
  int channels;
  int bitrateIndex;
  std::vector<size_t> firstSizes;
};

TEST(AudioFrameSizes, FramesFillTheirSlotsAndPadByLag) {
  const FrameSizeCase cases[] = {
      {"48k_224", 48000, 2, 11, std::vector<size_t>(10, 672)},
      {"32k_224", 32000, 2, 11, std::vector<size_t>(10, 1008)},
      {"44k_224", 44100, 2, 11, {731, 732, 731, 732, 731, 732, 731, 731, 732, 731}},
      {"44k_192_mono", 44100, 1, 10, std::vector<size_t>(10, 627)},
  };
  for (const FrameSizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    AudioJob job;
    job.sampleRate = c.sampleRate;
    job.channels = c.channels;
    job.bitrateIndex = c.bitrateIndex;
    const StageResult run = runAudioStage(job, tonesAndNoise(c.sampleRate, c.channels, 0.4, 3), dir.file("a.mp2"));
    ASSERT_TRUE(run.ok);
    const auto frames = walkFrames(run.stream);
    ASSERT_GE(frames.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
      EXPECT_EQ(frames[i].size, c.firstSizes[i]) << "frame " << i;
      EXPECT_EQ(frames[i].padding, c.firstSizes[i] == 732 || c.firstSizes[i] == 627 ? 1 : 0) << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace quorlane::test
