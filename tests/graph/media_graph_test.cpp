// The media graph itself: which stages it builds for the streams of a source, and how its time
// correctors fill a source's gaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/mediagraph/media_graph.h"
#include "tests/graph/avi_checks.h"
#include "tests/support/ffmpeg_inputs.h"

namespace quorlane::test {
namespace {

using platform::mediagraph::MediaGraph;

// Runs a graph to its end; false when it fails.
bool runToEnd(MediaGraph& graph) {
  for (;;) {
    const MediaGraph::Step step = graph.run();
    if (step != MediaGraph::Step::Running) return step == MediaGraph::Step::Completed;
  }
}

TEST(MediaGraph, BuildsTheChainsOfTheStreamsThereAreForBothKinds) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const std::vector<std::string> video = {"Infinite Pin Tee", "Color Space Convert", "Time Correct", "Video Compress"};
  const std::vector<std::string> audio = {"ACMWrapper", "Time Correct", "Audio Compress"};
  const std::vector<std::string> writer = {"AVI Mux", "File Writer"};
  const auto chain = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> stages;
    for (const auto& part : parts) stages.insert(stages.end(), part.begin(), part.end());
    return stages;
  };
  struct Case {
    const char* name;
    const char* arguments;
    std::vector<std::string> stages;
  };
  const std::vector<Case> cases = {
      {"both.mkv", "-f lavfi -i testsrc2=s=64x48:d=0.4 -f lavfi -i sine=d=0.4 -c:v mjpeg -c:a flac",
       chain({video, audio, writer})},
      {"video.mkv", "-f lavfi -i testsrc2=s=64x48:d=0.4 -c:v mjpeg", chain({video, writer})},
      {"audio.mka", "-f lavfi -i sine=d=0.4 -c:a flac", chain({audio, writer})},
  };
  for (const Case& c : cases) {
    const std::string input = makeWithFfmpeg(dir, c.name, c.arguments);
    for (const auto& [fourCC, tag] : {std::pair{"IV50", 1}, std::pair{"Divx", 85}}) {
      SCOPED_TRACE(std::string(c.name) + " " + fourCC);
      auto graph = MediaGraph::render(input);
      ASSERT_TRUE(graph);
      ASSERT_TRUE(graph->build({dir.file(std::string(c.name) + fourCC + ".avi"), fourCC, tag, nullptr}));
      EXPECT_EQ(graph->stages(), c.stages);
      EXPECT_TRUE(runToEnd(*graph));
    }
  }
}

// A graph ended before its source is through (a stop) leaves a whole AVI file of what it wrote.
TEST(MediaGraph, EndedEarlyLeavesAWholeFile) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const std::string input = makeWithFfmpeg(
      dir, "in.mkv", "-f lavfi -i testsrc2=s=160x120:r=25:d=2 -f lavfi -i sine=r=48000:d=2 -c:v mjpeg -c:a flac");
  for (const auto& [fourCC, tag] : {std::pair{"IV50", 1}, std::pair{"Divx", 85}}) {
    SCOPED_TRACE(fourCC);
    const std::string output = dir.file(std::string(fourCC) + ".avi");
    auto graph = MediaGraph::render(input);
    ASSERT_TRUE(graph);
    ASSERT_TRUE(graph->build({output, fourCC, tag, nullptr}));
    for (int i = 0; i < 40; ++i) ASSERT_EQ(graph->run(), MediaGraph::Step::Running);
    graph.reset();
    EXPECT_EQ(decodeStrictly(output).exitCode, 0);
    const AviFacts facts = probeAvi(output);
    EXPECT_GT(facts.headerFrames, 0);
    EXPECT_LT(facts.headerFrames, 50);
  }
}

// A source missing half a second of pictures and of sound (the timestamps jump): the pictures
// before the gap are repeated through it and the sound is silent there, so both still last 2 s.
TEST(MediaGraph, TimeCorrectorsFillTheGapsOfTheSource) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const std::string input = makeWithFfmpeg(
      dir, "gap.mkv",
      "-f lavfi -i testsrc2=s=160x120:r=25:d=2 -f lavfi -i sine=f=440:r=48000:d=2 "
      "-vf \"select='not(between(t,0.5,0.98))'\" -af \"aselect='not(between(t,0.5,1.0))'\" -fps_mode passthrough "
      "-c:v libx264 -c:a pcm_s16le");
  const std::string output = dir.file("gap.avi");
  auto graph = MediaGraph::render(input);
  ASSERT_TRUE(graph);
  ASSERT_TRUE(graph->build({output, "IV50", 1, nullptr}));
  ASSERT_TRUE(runToEnd(*graph));
  graph.reset();

  const AviFacts facts = probeAvi(output);
  EXPECT_EQ(facts.headerFrames, 50);
  EXPECT_TRUE(facts.gapless);

  const std::string pictures = dir.file("pictures.gray");
  ASSERT_EQ(runFfmpeg("-i " + shellQuote(output) + " -map 0:v -f rawvideo -pix_fmt gray " + shellQuote(pictures))
                .exitCode,
            0);
  const std::vector<uint8_t> gray = readFileBytes(pictures);
  constexpr size_t kPicture = 160 * 120;
  ASSERT_EQ(gray.size(), 50 * kPicture);
  const auto picture = [&](size_t n) {
    return std::vector<uint8_t>(gray.begin() + static_cast<ptrdiff_t>(n * kPicture),
                                gray.begin() + static_cast<ptrdiff_t>((n + 1) * kPicture));
  };
  EXPECT_NE(picture(11), picture(12));
  for (size_t n = 13; n <= 24; ++n) EXPECT_EQ(picture(n), picture(12)) << n;  // 0.52 s ... 0.96 s
  EXPECT_NE(picture(25), picture(12));

  const std::string sound = dir.file("sound.raw");
  ASSERT_EQ(runFfmpeg("-i " + shellQuote(output) + " -map 0:a -f s16le " + shellQuote(sound)).exitCode, 0);
  const std::vector<uint8_t> bytes = readFileBytes(sound);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  EXPECT_NEAR(static_cast<double>(samples.size()), 96000.0, 480.0);
  const auto loudest = [&](size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < to && i < samples.size(); ++i) peak = std::max(peak, std::abs(int{samples[i]}));
    return peak;
  };
  EXPECT_GT(loudest(12000, 23000), 1000);  // the tone before the gap
  // The sound is cut in blocks of 1024 samples: the gap runs from 0.512 s to 1.003 s.
  EXPECT_EQ(loudest(25056, 47648), 0);  // silence through the gap, less 10 ms at each side
  EXPECT_GT(loudest(49000, 60000), 1000);  // the tone after it
}

}  // namespace
}  // namespace quorlane::test
