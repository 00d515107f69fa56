// The player's sound through SDL's "disk" driver, which writes what the device would play to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/media_player.h"
#include "tests/media/player_test_support.h"
#include "tests/support/ffmpeg_inputs.h"

namespace quorlane::test {
namespace {

// Matches s=44100 in the chirp source; each sample frame holds two interleaved channels.
constexpr int kRate = 44100;
constexpr int kChannels = 2;

// Reads raw s16le bytes as int16 in host byte order; an odd trailing byte is dropped.
std::vector<int16_t> samplesOf(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Where the source's first sample frame lies in what was played: the frame around the first sound
// that matches the source best.
size_t alignment(const std::vector<int16_t>& played, const std::vector<int16_t>& source) {
  // Leading zeros are the silence the device played before playback began.
  size_t first = 0;
  while (first < played.size() && played[first] == 0) ++first;
  const size_t firstFrame = first / kChannels;
  size_t best = firstFrame;
  double bestScore = -1e300;
  // A quarter second of interleaved samples: 11025 frames times 2 is 22050 values.
  const size_t window = kRate / 4 * kChannels;
  // Correlates the source's start at frames within 8 of the first sound; e.g. a first nonzero
  // sample at index 1001 is frame 500, so frames 492 to 508 are tried.
  for (size_t frame = firstFrame > 8 ? firstFrame - 8 : 0; frame <= firstFrame + 8; ++frame) {
    double score = 0;
    for (size_t i = 0; i < window && frame * kChannels + i < played.size() && i < source.size(); ++i)
      score += static_cast<double>(played[frame * kChannels + i]) * source[i];
    if (score > bestScore) {
      bestScore = score;
      best = frame;
    }
  }
  return best;
}

// A player volume paired with the gain in decibels the device output should show.
struct VolumeCase {
  int32_t volume;
  double expectedDecibels;
};

TEST(PlayerSound, TheDevicePlaysTheSourcesSamplesAtTheSetVolumeInRealTime) {
  ASSERT_TRUE(haveTool("ffmpeg")) << "ffmpeg makes the inputs";
  TempDir dir;
  // A rising tone in each channel: no two stretches of it look alike, so the alignment is unique.
  const std::string source = makeWithFfmpeg(
      dir, "chirp.wav",
      "-f lavfi -i " + shellQuote("aevalsrc=exprs=0.5*sin(2*PI*(200+300*t)*t)|0.4*sin(2*PI*(500+200*t)*t)"
                                  ":s=44100:d=2") +
          " -c:a pcm_s16le");
  const std::string raw = dir.file("chirp.raw");
  ASSERT_EQ(runFfmpeg("-i " + shellQuote(source) + " -f s16le " + shellQuote(raw)).exitCode, 0);
  const std::vector<int16_t> original = samplesOf(readFileBytes(raw));

  for (const VolumeCase& c : {VolumeCase{0, 0.0}, VolumeCase{-600, -6.0}}) {
    SCOPED_TRACE(c.volume);
    const std::string played = dir.file("played" + std::to_string(c.volume) + ".raw");
    // The disk driver writes to the file named by SDL_DISKAUDIOFILE, which is set while this
    // player lives.
    SoundDriver disk("disk");
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    {
      MediaPlayer player;
      ASSERT_TRUE(player.open(source));
      EXPECT_TRUE(player.hasAudio());
      ASSERT_TRUE(player.setVolume(c.volume));
      ASSERT_TRUE(player.play(nullptr, nullptr, 0));
      // Measuring from 100 ms in keeps startup out of the rate check.
      ASSERT_TRUE(eventually([&] { return player.positionMilliseconds() >= 100; }));
      const auto start = std::chrono::steady_clock::now();
      const int32_t from = player.positionMilliseconds();
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      const int32_t to = player.positionMilliseconds();
      const double elapsed =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      // Media milliseconds per wall-clock millisecond must be within 5% of 1.
      EXPECT_NEAR((to - from) / elapsed, 1.0, 0.05) << to - from << " ms of media in " << elapsed << " ms";
    }
    unsetenv("SDL_DISKAUDIOFILE");

    // The device plays silence while playback holds: before play and after the pause that closing brings.
    std::vector<int16_t> out = samplesOf(readFileBytes(played));
    while (!out.empty() && out.back() == 0) out.pop_back();
    const size_t offset = alignment(out, original) * kChannels;
    ASSERT_LT(offset, out.size());
    const size_t overlap = std::min(out.size() - offset, original.size());
    ASSERT_GE(overlap, static_cast<size_t>(kRate * kChannels / 2)) << "half a second of sound at least";
    // For -6 dB the gain is 10^(-0.3), about 0.501.
    const double gain = std::pow(10.0, c.expectedDecibels / 20.0);
    double signal = 0;
    double noise = 0;
    double sourceEnergy = 0;
    for (size_t i = 0; i < overlap; ++i) {
      const double expected = original[i] * gain;
      const double heard = out[offset + i];
      signal += heard * heard;
      sourceEnergy += static_cast<double>(original[i]) * original[i];
      noise += (heard - expected) * (heard - expected);
    }
    // The energy ratio of what was played to the source, in decibels, must match the set volume
    // within 0.1 dB.
    EXPECT_NEAR(10.0 * std::log10(signal / sourceEnergy), c.expectedDecibels, 0.1);
    // The difference from the scaled source must lie at least 40 dB below the signal; max with 1
    // keeps the logarithm finite when they match exactly.
    EXPECT_GE(10.0 * std::log10(signal / std::max(noise, 1.0)), 40.0);
  }
}

}  // namespace
}  // namespace quorlane::test
