#include "tests/graph/avi_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <sstream>

#include "platform/avifile/avi_file.h"

namespace quorlane::test {
namespace {

std::string field(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  return {};
}

std::string probe(const std::string& path, const std::string& stream, const std::string& entries) {
  return runCommand("ffprobe -v error -select_streams " + stream + " -show_entries " + entries +
                    " -of default=nw=1 " + shellQuote(path))
      .output;
}

struct PacketTimes {
  long count = 0;
  bool gapless = true;
  double end = 0;  // the last packet's time plus its duration
};

PacketTimes packetTimes(const std::string& path, const std::string& stream) {
  const std::string text = runCommand("ffprobe -v error -select_streams " + stream +
                                      " -show_entries packet=pts_time,duration_time -of csv=p=0 " + shellQuote(path))
                               .output;
  PacketTimes times;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    double time = 0;
    double duration = 0;
    char comma = 0;
    if (!(std::istringstream(line) >> time >> comma >> duration)) continue;
    if (times.count > 0 && std::fabs(time - times.end) > 1e-3) times.gapless = false;
    times.end = time + duration;
    ++times.count;
  }
  return times;
}

}  // namespace

AviFacts probeAvi(const std::string& path) {
  AviFacts facts;
  const std::string video = probe(path, "v:0", "stream=codec_name,codec_tag_string,nb_frames");
  facts.videoCodec = field(video, "codec_name");
  if (!facts.videoCodec.empty()) {
    facts.videoTag = field(video, "codec_tag_string");
    facts.headerFrames = std::atol(field(video, "nb_frames").c_str());
    const PacketTimes times = packetTimes(path, "v:0");
    facts.videoPackets = times.count;
    facts.gapless = times.gapless;
    facts.videoSeconds = times.end;
  }
  const std::string audio = probe(path, "a:0", "stream=codec_name,sample_rate,channels");
  facts.audioCodec = field(audio, "codec_name");
  if (!facts.audioCodec.empty()) {
    facts.sampleRate = std::atoi(field(audio, "sample_rate").c_str());
    facts.channels = std::atoi(field(audio, "channels").c_str());
    facts.audioSeconds = packetTimes(path, "a:0").end;
  }
  return facts;
}

CommandResult decodeStrictly(const std::string& path) {
  return runCommand("ffmpeg -hide_banner -loglevel error -xerror -i " + shellQuote(path) + " -f null - 2>&1");
}

void expectOurReaderOpens(const std::string& path, const AviFacts& facts) {
  const auto file = platform::AviFile::open(path);
  ASSERT_TRUE(file) << path;
  if (!facts.videoCodec.empty()) {
    const auto video = file->getStream(platform::kStreamTypeVideo, 0);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->length(), facts.headerFrames);
    const auto decoder = video->openFrameDecoder(nullptr);
    ASSERT_TRUE(decoder);
    EXPECT_NE(decoder->getFrame(0), nullptr);
    EXPECT_NE(decoder->getFrame(video->length() - 1), nullptr);
  } else {
    EXPECT_FALSE(file->getStream(platform::kStreamTypeVideo, 0));
  }
  const auto audio = file->getStream(platform::kStreamTypeAudio, 0);
  EXPECT_EQ(audio != nullptr, !facts.audioCodec.empty());
  if (audio) {
    const auto format = platform::readStreamFormat(*audio);
    ASSERT_TRUE(format);
    // PCM carries the 16-byte form without the extra size.
    ASSERT_GE(format->size(), offsetof(platform::WaveFormatEx, extraSize));
    platform::WaveFormatEx wave{};
    std::memcpy(&wave, format->data(), std::min(format->size(), sizeof(wave)));
    EXPECT_EQ(static_cast<int>(wave.samplesPerSec), facts.sampleRate);
    EXPECT_EQ(static_cast<int>(wave.channels), facts.channels);
    EXPECT_GT(audio->length(), 0);
  }
}

}  // namespace quorlane::test
