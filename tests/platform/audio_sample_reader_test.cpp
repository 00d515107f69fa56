// Audio of any codec decoded to 16-bit PCM at a requested rate and channel count: the mix-down
// weights, mono on both sides at its own level, resampling, seeking, and the source's description.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/mediastream/audio_sample_reader.h"
#include "tests/support/ffmpeg_inputs.h"

namespace quorlane::test {
namespace {

using platform::mediastream::AudioSampleReader;

// Root-mean-square level of one channel of interleaved samples, 1.0 at full scale.
double levelOf(const std::vector<int16_t>& samples, int channels, int channel) {
  // Visits every channels-th sample starting at index channel. If no sample is visited (empty
  // input, or a channel past the end), count stays 0 and the result is 0.0 rather than a division
  // by zero. Dividing by 32768 maps the RMS of full-scale samples to about 1.0.
  double sum = 0;
  size_t count = 0;
  for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += static_cast<size_t>(channels)) {
    sum += static_cast<double>(samples[i]) * samples[i];
    ++count;
  }
  return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count)) / 32768.0;
}

// Reads 1000 frames at a time and appends frames × channels samples. The first short read ends the
// loop, a read of zero frames included. A source whose length is an exact multiple of 1000 frames
// therefore takes one extra read that returns 0.
std::vector<int16_t> readAll(AudioSampleReader& reader) {
  std::vector<int16_t> all;
  std::vector<int16_t> block(1000 * static_cast<size_t>(reader.channels()));
  for (;;) {
    const size_t frames = reader.read(block.data(), 1000);
    // Only the filled part of the block is appended, so the stale samples after a short read never
    // reach the result.
    all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(frames * reader.channels()));
    if (frames < 1000) return all;
  }
}

// A sine of amplitude 0.5 (level 0.354) for two seconds.
const std::string kSine = "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=2'";
// A sine's RMS is its amplitude over √2: 0.5 / 1.41421356 ≈ 0.3536. Every expected level below is
// a multiple of this.
constexpr double kSineLevel = 0.5 / 1.41421356;

// SetUp skips every test of this fixture when ffmpeg is absent. make builds each input inside dir_
// and returns the path that the reader opens.
class AudioSampleReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg makes the inputs";
  }
  std::string make(const std::string& name, const std::string& arguments) { return makeWithFfmpeg(dir_, name, arguments); }
  TempDir dir_;
};

// One input per case: the sine routed into one channel by a pan filter, then encoded. left and
// right are the levels expected after mixing down to stereo at rate.
struct MixCase {
  const char* name;
  std::string arguments;  // after the sine input
  int32_t rate;
  double left;   // expected levels, as multiples of the sine's level
  double right;
  const char* description;
};

TEST_F(AudioSampleReaderTest, MixesDownAndResamplesEveryCodec) {
  // Centre and surround right reach the output at 0.7071 (−3 dB), centre on both sides. Front left
  // passes at full level to the left only, and LFE is dropped from both sides. Mono lands on both
  // sides at full level. The description reports the source's own rate: the front left case asks
  // for 44.1 kHz yet reads "48 kHz", and the mono source is 8 kHz resampled to 44.1 kHz.
  const std::vector<MixCase> cases = {
      {"centre.ac3", "-af 'pan=5.1|FC=c0' -c:a ac3 -b:a 448k", 48000, 0.7071, 0.7071, "5.1 AC-3 sound at 48 kHz"},
      {"front left.ac3", "-af 'pan=5.1|FL=c0' -c:a ac3 -b:a 448k", 44100, 1.0, 0.0, "5.1 AC-3 sound at 48 kHz"},
      {"surround right.mka", "-af 'pan=7.1|SR=c0' -c:a pcm_f32le", 48000, 0.0, 0.7071, "7.1 PCM sound at 48 kHz"},
      {"low frequency.mka", "-af 'pan=5.1|LFE=c0' -c:a flac", 48000, 0.0, 0.0, "5.1 FLAC sound at 48 kHz"},
      {"mono.wav", "-ar 8000 -c:a adpcm_ms", 44100, 1.0, 1.0, "mono ADPCM sound at 8 kHz"},
      {"stereo.m4a", "-af 'pan=stereo|FR=c0' -c:a aac -b:a 192k", 48000, 0.0, 1.0, "stereo AAC sound at 48 kHz"},
  };
  for (const MixCase& mix : cases) {
    SCOPED_TRACE(mix.name);
    const std::string path = make(mix.name, kSine + " " + mix.arguments);
    auto reader = AudioSampleReader::open(path, mix.rate, 2);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->source().describe(), mix.description);
    const std::vector<int16_t> samples = readAll(*reader);
    // Two samples per frame, so for example 44100 Hz over 2 s gives about 88200 frames, within
    // 0.05 s.
    const double frames = static_cast<double>(samples.size()) / 2;
    EXPECT_NEAR(frames / mix.rate, 2.0, 0.05);
    // The 0.02 tolerance on level absorbs the loss of the lossy codecs and of resampling.
    EXPECT_NEAR(levelOf(samples, 2, 0), mix.left * kSineLevel, 0.02);
    EXPECT_NEAR(levelOf(samples, 2, 1), mix.right * kSineLevel, 0.02);
  }
}

// Both sides carry the same sine. Only a lower bound of half the sine level (about 0.177) is
// checked, so a mix that cancels or drops a side fails while the exact mono gain is left open.
TEST_F(AudioSampleReaderTest, MonoRequestMixesBothSides) {
  const std::string path = make("stereo.wav", kSine + " -af 'pan=stereo|FL=c0|FR=c0' -c:a pcm_s16le");
  auto reader = AudioSampleReader::open(path, 48000, 1);
  ASSERT_TRUE(reader);
  const std::vector<int16_t> samples = readAll(*reader);
  // 0.01 s at 48 kHz allows 480 frames of difference from 2 s.
  EXPECT_NEAR(static_cast<double>(samples.size()) / 48000, 2.0, 0.01);
  EXPECT_GT(levelOf(samples, 1, 0), 0.5 * kSineLevel);
}

TEST_F(AudioSampleReaderTest, SeekContinuesAtTheTime) {
  // Silence for one second, then the tone.
  const std::string path = make("late tone.mka", "-f lavfi -i 'aevalsrc=if(gte(t\\,1)\\,0.5*sin(2*PI*440*t)\\,0):s=48000:d=2' -c:a flac");
  auto reader = AudioSampleReader::open(path, 48000, 2);
  ASSERT_TRUE(reader);
  // 4800 stereo frames is 0.1 s, wholly inside the silent first second.
  std::vector<int16_t> block(2 * 4800);
  ASSERT_EQ(reader->read(block.data(), 4800), 4800u);
  // FLAC is lossless, so the silence must read back as exact zeros.
  EXPECT_EQ(levelOf(block, 2, 0), 0.0);

  // seekTo counts in 100 ns units: 10,050,000 × 100 ns = 1.005 s, just past the start of the tone.
  ASSERT_TRUE(reader->seekTo(10'050'000));  // 1.005 s
  const std::vector<int16_t> rest = readAll(*reader);
  // What remains after the seek is 2 − 1.005 = 0.995 s.
  EXPECT_NEAR(static_cast<double>(rest.size()) / 2 / 48000, 0.995, 0.01);
  // The first 480 frames (10 ms) after the seek must already carry the tone at full level. This
  // shows that reading resumes at the seek point rather than earlier in the silence.
  const std::vector<int16_t> start(rest.begin(), rest.begin() + 2 * 480);
  EXPECT_NEAR(levelOf(start, 2, 0), kSineLevel, 0.03);

  // Seeking back to 0 after reading to the end must yield the whole 2 s again.
  ASSERT_TRUE(reader->seekTo(0));
  EXPECT_NEAR(static_cast<double>(readAll(*reader).size()) / 2 / 48000, 2.0, 0.01);
}

TEST_F(AudioSampleReaderTest, RefusesWhatItCannotDeliver) {
  // A file with only an MJPEG video stream has no audio, so open must fail.
  const std::string silent = make("silent.avi", "-f lavfi -i testsrc2=s=32x24:r=10:d=1 -c:v mjpeg");
  EXPECT_FALSE(AudioSampleReader::open(silent, 48000, 2));
  EXPECT_FALSE(AudioSampleReader::open(dir_.file("missing.wav"), 48000, 2));
  const std::string sound = make("sound.wav", kSine + " -c:a pcm_s16le");
  // Three requested channels and a rate of 0 are both refused, while the same file opens with
  // 48000 Hz and 2 channels.
  EXPECT_FALSE(AudioSampleReader::open(sound, 48000, 3));
  EXPECT_FALSE(AudioSampleReader::open(sound, 0, 2));
  auto reader = AudioSampleReader::open(sound, 48000, 2);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->duration());
  // duration is in 100 ns units, so dividing by 1e7 gives seconds.
  EXPECT_NEAR(static_cast<double>(*reader->duration()) / 1e7, 2.0, 0.01);
}

}  // namespace
}  // namespace quorlane::test
