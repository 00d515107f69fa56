#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/job/target_format.h"
#include "engine/source/audio_rate_multiplier.h"
#include "engine/source/frame_rate_map.h"

namespace quorlane {
namespace {

struct FrameRateCase {
  uint32_t rate;
  uint32_t scale;
  int32_t expectedCode;
  double expectedFactor;
};

// The preset's code is 3 (PAL); rates of 30.5 fps and above keep it.
TEST(FrameRateMap, SourceRatesMapToCodeAndRepeatFactor) {
  const std::vector<FrameRateCase> cases = {
      {25, 1, 3, 1.0},         {30000, 1001, 4, 1.0},   {24000, 1001, 1, 1.0},   {25, 2, 3, 2.0},
      {10, 1, 5, 3.0},         {15, 1, 5, 2.0},         {20, 1, 5, 1.5},         {50, 1, 3, 1.0},
      {24, 1, 2, 1.0},         {30, 1, 5, 1.0},         {12, 1, 2, 2.0},         {60000, 1001, 3, 1.0},
      {3049, 100, 5, 1.0},     {3050, 100, 3, 1.0},     {1, 1, 5, 30.0},
  };
  for (const FrameRateCase& c : cases) {
    const double fps = static_cast<double>(c.rate) / c.scale;
    const FrameRateMapping mapping = mapFrameRate(fps, kTargetVideoCd + 2);
    EXPECT_EQ(mapping.frameRateCode, c.expectedCode) << c.rate << "/" << c.scale;
    EXPECT_DOUBLE_EQ(mapping.repeatFactor, c.expectedFactor) << c.rate << "/" << c.scale;
  }
}

TEST(FrameRateMap, RepeatedFramesFollowTheFactor) {
  // 20 fps: factor 1.5, source frame = trunc(n / 1.5); 12.5 fps: every source frame twice.
  const std::vector<int32_t> twentyFps = {0, 0, 1, 2, 2, 3, 4, 4, 5};
  for (int32_t n = 0; n < static_cast<int32_t>(twentyFps.size()); ++n)
    EXPECT_EQ(sourceFrameOf(n, 100, 1.5, 0), twentyFps[n]) << n;
  for (int32_t n = 0; n < 10; ++n) EXPECT_EQ(sourceFrameOf(n, 100, 2.0, 7), 7 + n / 2) << n;
  // Frame numbers outside the output range are clamped to it.
  EXPECT_EQ(sourceFrameOf(-5, 10, 1.0, 3), 3);
  EXPECT_EQ(sourceFrameOf(25, 10, 1.0, 3), 12);
}

struct AudioRateCase {
  uint32_t sourceRate;
  int32_t multiplier;  // 0: no audio
  int32_t deliveredRate;
};

TEST(AudioRateMultiplier, SourceRatesReachAnMpegRate) {
  const std::vector<AudioRateCase> cases = {
      {22050, 2, 44100}, {11025, 4, 44100}, {16000, 2, 32000}, {24000, 2, 48000}, {96000, 0, 0},
      {22040, 2, 44100}, {44100, 1, 44100}, {48000, 1, 48000}, {32000, 1, 32000}, {8000, 4, 32000},
      {12000, 4, 48000}, {22060, 2, 44100}, {22080, 0, 0},     {64000, 0, 0},     {0, 0, 0},
  };
  for (const AudioRateCase& c : cases) {
    const auto found = findAudioRateMultiplier(c.sourceRate);
    if (c.multiplier == 0) {
      EXPECT_FALSE(found.has_value()) << c.sourceRate;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.sourceRate;
    EXPECT_EQ(found->multiplier, c.multiplier) << c.sourceRate;
    EXPECT_EQ(found->deliveredRate(), c.deliveredRate) << c.sourceRate;
  }
  // 22040 Hz counts as 22050 Hz: the rate the samples are taken to have.
  EXPECT_EQ(findAudioRateMultiplier(22040)->sourceRate, 22050);
}

}  // namespace
}  // namespace quorlane
