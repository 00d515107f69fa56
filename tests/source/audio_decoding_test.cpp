#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "engine/source/decoded_audio_queue.h"
#include "engine/source/layer3_decoder.h"
#include "tests/support/test_support.h"

namespace quorlane {
namespace {

TEST(DecodedAudioQueue, PullsAcrossBlocksAndKeepsTheRest) {
  DecodedAudioQueue queue;
  std::vector<uint8_t> bytes(10);
  std::iota(bytes.begin(), bytes.end(), 0);
  queue.append(bytes.data(), 3);      // 0 1 2
  queue.append(bytes.data() + 3, 4);  // 3 4 5 6
  queue.append(bytes.data() + 7, 3);  // 7 8 9

  struct Pull {
    size_t wanted;
    std::vector<uint8_t> expected;
    size_t blocksLeft;
  };
  const std::vector<Pull> pulls = {
      {2, {0, 1}, 3},           // inside the head block
      {3, {2, 3, 4}, 2},        // the head's rest and part of the next
      {2, {5, 6}, 1},           // exactly the rest of a block drops it
      {5, {7, 8, 9}, 0},        // the queue runs empty: fewer bytes than wanted
      {4, {}, 0},
  };
  for (const Pull& pull : pulls) {
    std::vector<uint8_t> out(pull.wanted, 0xEE);
    const size_t got = queue.pull(out.data(), pull.wanted);
    out.resize(got);
    EXPECT_EQ(out, pull.expected);
    EXPECT_EQ(queue.blockCount(), pull.blocksLeft);
  }
}

// An MPEG audio file made by ffmpeg starts with a Xing/Info header frame; the decoder skips it
// and decodes exactly the audio frames, as the mpg123 player does.
TEST(Layer3Decoder, DecodesPastTheLeadingInfoFrameLikeMpg123) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg", "mpg123", "ffprobe");
  test::TempDir dir;
  const std::string mp3 = dir.file("tone.mp3");
  ASSERT_EQ(test::runFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:a libmp3lame "
                            "-b:a 128k -id3v2_version 0 -write_id3v1 0 " +
                            test::shellQuote(mp3))
                .exitCode,
            0);
  const std::vector<uint8_t> file = test::readFileBytes(mp3);
  const std::string head(file.begin(), file.begin() + std::min<size_t>(file.size(), 64));
  ASSERT_TRUE(head.find("Info") != std::string::npos || head.find("Xing") != std::string::npos)
      << "the test input should start with a header frame";

  auto decoder = Layer3Decoder::create();
  ASSERT_NE(decoder, nullptr);
  std::vector<uint8_t> pcm;
  std::span<const uint8_t> frame;
  for (size_t offset = 0; offset < file.size(); offset += 1000) {
    const size_t n = std::min<size_t>(1000, file.size() - offset);
    auto answer = decoder->decode(std::span<const uint8_t>(file.data() + offset, n), frame);
    while (answer == Layer3Decoder::Answer::Frame || answer == Layer3Decoder::Answer::NoOutput) {
      pcm.insert(pcm.end(), frame.begin(), frame.end());
      answer = decoder->decode({}, frame);
    }
    ASSERT_NE(answer, Layer3Decoder::Answer::Error);
  }

  const auto frames = test::runCommand("ffprobe -v error -select_streams a:0 -count_packets -show_entries "
                                       "stream=nb_read_packets -of csv=p=0 " +
                                       test::shellQuote(mp3));
  ASSERT_EQ(frames.exitCode, 0);
  EXPECT_EQ(pcm.size(), static_cast<size_t>(std::stoi(frames.output)) * 1152 * 2 * 2);

  const std::string raw = dir.file("tone.raw");
  ASSERT_EQ(test::runCommand("mpg123 -q --no-gapless -s " + test::shellQuote(mp3) + " > " + test::shellQuote(raw))
                .exitCode,
            0);
  EXPECT_TRUE(pcm == test::readFileBytes(raw));
}

}  // namespace
}  // namespace quorlane
