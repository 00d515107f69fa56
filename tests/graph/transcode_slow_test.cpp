// An "ALL to AVI" output past 1 GiB: the multiplexer goes on in OpenDML form ("AVIX" after the
// first RIFF) and our own AVI reader reads it back whole. Writes about 1.2 GB (label slow).
#include <gtest/gtest.h>

#include <vector>

#include "platform/avifile/avi_file.h"
#include "platform/files.h"
#include "tests/graph/avi_checks.h"
#include "tests/support/ffmpeg_inputs.h"

namespace quorlane::test {
namespace {

constexpr int kSeconds = 1500;
constexpr int kFramesPerSecond = 5;
constexpr int kSampleRate = 192000;

TEST(TranscodeSlow, OutputPastOneGibibyteReadsBackThroughOurReader) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg", "ffprobe");
  TempDir dir;
  // Mostly sound: 25 minutes of 192 kHz stereo, with small pictures; made as 10 s and repeated.
  const std::string piece = makeWithFfmpeg(
      dir, "piece.mkv",
      "-f lavfi -i testsrc2=s=64x48:r=5:d=10 -f lavfi -i sine=r=192000:d=10 -ac 2 -c:v mjpeg -c:a flac "
      "-frame_size 65535");
  const std::string input = dir.file("long.mkv");
  ASSERT_EQ(runFfmpeg("-stream_loop " + std::to_string(kSeconds / 10 - 1) + " -i " + shellQuote(piece) +
                      " -c copy " + shellQuote(input))
                .exitCode,
            0);
  const std::string output = dir.file("long.avi");
  const CommandResult converted = runCommand(shellQuote(binaryDir() + "/quorlane-convert") + " -q -t avi -o " +
                                             shellQuote(output) + " " + shellQuote(input) + " 2>&1");
  ASSERT_EQ(converted.exitCode, 0) << converted.output;
  ASSERT_GT(platform::fileSize(output).value_or(0), uint64_t{1} << 30);
  EXPECT_EQ(decodeStrictly(output).exitCode, 0);

  const AviFacts facts = probeAvi(output);
  EXPECT_EQ(facts.headerFrames, kSeconds * kFramesPerSecond);
  EXPECT_TRUE(facts.gapless);
  EXPECT_NEAR(facts.audioSeconds, kSeconds, 0.2);
  expectOurReaderOpens(output, facts);

  // Our reader reaches the sound at the very end, in the OpenDML part.
  const auto file = platform::AviFile::open(output);
  ASSERT_TRUE(file);
  const auto audio = file->getStream(platform::kStreamTypeAudio, 0);
  ASSERT_TRUE(audio);
  const int32_t samples = audio->length();
  EXPECT_NEAR(samples, int64_t{kSeconds} * kSampleRate, kSampleRate / 10);
  std::vector<uint8_t> tail(4 * 1024);
  int32_t bytesRead = 0;
  int32_t samplesRead = 0;
  ASSERT_EQ(audio->read(samples - 1024, 1024, tail.data(), static_cast<int32_t>(tail.size()), &bytesRead,
                        &samplesRead),
            platform::kAviOk);
  EXPECT_EQ(samplesRead, 1024);
  EXPECT_EQ(bytesRead, 4 * 1024);
}

}  // namespace
}  // namespace quorlane::test
