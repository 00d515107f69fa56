#include <gtest/gtest.h>

#include "tests/audio/audio_test_support.h"
#include "tests/mux/client_checks.h"
#include "tests/mux/mux_test_support.h"

namespace quorlane::test {
namespace {

class MuxClientsTest : public ::testing::TestWithParam<TargetCase> {};

// Two seconds of moving picture and a tone, as ffmpeg makes them for the target: the program
// stream decodes whole, keeps every frame, starts both streams together, and the authoring
// tools take it.
TEST_P(MuxClientsTest, ClientsAcceptTheProgramStream) {
  const TargetCase& target = GetParam();
  TempDir dir;
  MuxJob mux(dir, target.target, target.pal);
  ASSERT_TRUE(makeVideoStream(target, mux.job.videoStreamName, 2.0));
  ASSERT_TRUE(makeAudioStream(mux.job.audioStreamName, target.audioRate, 2.0));
  const auto videoIn = probeStreams(mux.job.videoStreamName);
  const auto audioIn = probeStreams(mux.job.audioStreamName);
  ASSERT_EQ(videoIn.size(), 1u);
  ASSERT_EQ(audioIn.size(), 1u);
  {
    ScopedTemporaryFolder temporary(dir.file("tmp"));
    ASSERT_TRUE(mux.multiplex()) << mux.transcript();
    EXPECT_TRUE(temporary.files().empty());
  }
  EXPECT_FALSE(mux.saw("underflow")) << mux.transcript();
  expectClientsAccept(dir, mux.job.programFileName, target, videoIn[0].frames, audioIn[0].frames, 2.0);
}

INSTANTIATE_TEST_SUITE_P(AllTargets, MuxClientsTest, ::testing::ValuesIn(allTargets()),
                         [](const auto& info) { return caseName(info.param); });

// The audio stage's own Layer II stream (CRC-protected as the SuperVCD and DVD presets make it)
// multiplexes as well as ffmpeg's.
TEST(MuxOwnAudioTest, AudioStageStreamPassesTheClients) {
  for (const TargetCase& target : allTargets()) {
    if (!target.pal || (target.target != kTargetVideoCd && target.target != kTargetSuperVcd &&
                        target.target != kTargetDvd))
      continue;
    SCOPED_TRACE(caseName(target));
    TempDir dir;
    MuxJob mux(dir, target.target, target.pal);
    ASSERT_TRUE(makeVideoStream(target, mux.job.videoStreamName, 2.0));
    AudioJob audio;
    audio.sampleRate = target.audioRate;
    audio.errorProtection = mux.job.params.audio.errorProtection;
    audio.samplesPerUnit = target.audioRate / 25;
    const auto encoded = runAudioStage(audio, sineWave(target.audioRate, 2, 2.0, 440, 0.3), mux.job.audioStreamName);
    ASSERT_TRUE(encoded.ok);
    const auto videoIn = probeStreams(mux.job.videoStreamName);
    const auto audioIn = probeStreams(mux.job.audioStreamName);
    ASSERT_EQ(videoIn.size(), 1u);
    ASSERT_EQ(audioIn.size(), 1u);
    ASSERT_TRUE(mux.multiplex()) << mux.transcript();
    EXPECT_FALSE(mux.saw("underflow")) << mux.transcript();
    EXPECT_TRUE(mux.saw(audio.errorProtection ? "    CRC checksums : yes" : "    CRC checksums : no"));
    expectClientsAccept(dir, mux.job.programFileName, target, videoIn[0].frames, audioIn[0].frames, 2.0);
  }
}

struct AbortWatch {
  const std::vector<std::string>* messages;
  int calls = 0;
};

uint8_t stopDuringMultiplexing(int32_t percent, intptr_t context) {
  auto* watch = reinterpret_cast<AbortWatch*>(context);
  ++watch->calls;
  bool multiplexing = false;
  for (const auto& message : *watch->messages) multiplexing |= message.rfind("  Multiplexing file", 0) == 0;
  return multiplexing && percent >= 30 ? 0 : 1;
}

TEST(MuxAbortTest, AbortMidMultiplexFailsAndLeavesNoTemporaryFiles) {
  for (const TargetFormat format : {kTargetDvd, kTargetSuperVcd}) {
    TempDir dir;
    const TargetCase target = format == kTargetDvd ? allTargets()[8] : allTargets()[6];
    MuxJob mux(dir, target.target, target.pal);
    ASSERT_TRUE(makeVideoStream(target, mux.job.videoStreamName, 2.0));
    ASSERT_TRUE(makeAudioStream(mux.job.audioStreamName, target.audioRate, 2.0));
    AbortWatch watch{&mux.messages};
    mux.job.progressCallback = stopDuringMultiplexing;
    mux.job.progressContext = reinterpret_cast<intptr_t>(&watch);
    ScopedTemporaryFolder temporary(dir.file("tmp"));
    EXPECT_FALSE(mux.multiplex());
    EXPECT_TRUE(mux.job.abortPending());
    EXPECT_FALSE(mux.saw("  Finished multiplexing"));
    EXPECT_TRUE(temporary.files().empty());
    EXPECT_GT(watch.calls, 3);
  }
}

}  // namespace
}  // namespace quorlane::test
