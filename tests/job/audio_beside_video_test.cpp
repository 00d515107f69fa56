/*
 * Tests the encoding path in which sound is coded on a thread beside the pictures. One test checks
 * that SerialisedSources keeps picture and sound fetches from overlapping. The others run
 * runEncodeJob with stub stages whose video waits for the audio's first report, and they check
 * that the host still gets the video's message and percentage before the audio's. They also check
 * that a failed picture or a host stop fails the job and leaves the folder empty, and that
 * pictures ending early have the sound coded again for their frame count.
 */
#include "engine/job/audio_beside_video.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/job/job_driver.h"
#include "tests/job/job_request.h"
#include "tests/support/test_support.h"

namespace quorlane {
namespace {

using namespace std::chrono_literals;

// Sources whose calls note when two of them overlap.
class OverlapSources final : public FrameSource, public SampleSource {
 public:
  // The number of calls inside visit at once; a second caller that enters sets overlapped.
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};

  int32_t fetchFrame(int32_t, SourceFrame&) override { return visit(); }
  int32_t fetchSamples(int32_t, SampleBlock&) override { return visit(); }

 private:
  int32_t visit() {
    // fetch_add returns the previous count, so a non-zero value means another call is still
    // inside.
    if (inside.fetch_add(1) != 0) overlapped = true;
    // The pause widens each call, so unserialised fetches would very likely overlap somewhere in
    // 200 rounds.
    std::this_thread::sleep_for(50us);
    inside.fetch_sub(1);
    return kSourceOk;
  }
};

TEST(SerialisedSources, PicturesAndSoundAreFetchedOneAtATime) {
  OverlapSources sources;
  // One object serves as both the frame source and the sample source, so any overlap between the
  // two kinds hits the same counter.
  SerialisedSources serialised({&sources, &sources});
  std::thread sound([&] {
    SampleBlock block;
    for (int i = 0; i < 200; ++i) serialised.fetchSamples(i, block);
  });
  SourceFrame frame;
  for (int i = 0; i < 200; ++i) serialised.fetchFrame(i, frame);
  sound.join();
  EXPECT_FALSE(sources.overlapped);
}

// Stages that run the audio beside the video. The video waits until the audio has reported (so
// that the audio's reports come first in time) before it reports itself.
class BesideStages : public EncodeStages {
 public:
  bool videoResult = true;
  int32_t videoEndsAt = 0;  // frames the video ends with, 0: all
  std::atomic<int> audioRuns{0};
  std::atomic<bool> audioReported{false};
  std::atomic<int32_t> lastAudioFrameCount{0};
  std::atomic<bool> audioOnAnotherThread{false};
  std::atomic<bool> audioStopped{false};

  bool audioBesideVideo() const override { return true; }

  bool encodeVideo(JobContext& job) override {
    // Polls every 1 ms, for at most 10 s, until the audio has reported, so the audio's report
    // comes first in time.
    for (auto waited = 0ms; !audioReported && waited < 10s; waited += 1ms) std::this_thread::sleep_for(1ms);
    std::ofstream(job.videoStreamName) << "video";
    job.diagnostics().post("video message");
    job.reportProgress(50);
    // Lowering frameCount after encoding tells the job the pictures ended early.
    if (videoEndsAt > 0) job.frameCount = videoEndsAt;
    return videoResult;
  }
  bool encodeAudio(JobContext& job) override {
    ++audioRuns;
    lastAudioFrameCount = job.frameCount;
    // mainThread_ is taken when the stages object is built on the test's thread, so any other id
    // means the audio ran on another thread.
    if (std::this_thread::get_id() != mainThread_) audioOnAnotherThread = true;
    std::ofstream(job.audioStreamName) << "audio";
    job.diagnostics().post("audio message");
    job.reportProgress(30);
    audioReported = true;
    // Sound goes on until the job stops it or the video has had time to end.
    for (auto waited = 0ms; !job.abortPending() && waited < 100ms; waited += 1ms) std::this_thread::sleep_for(1ms);
    // Reports a stop only when the job asked for an abort; otherwise the audio succeeds after
    // about 100 ms.
    audioStopped = job.abortPending();
    return !job.abortPending();
  }
  bool multiplex(JobContext& job, bool, bool) override {
    std::ofstream(job.programFileName) << "program";
    return true;
  }

 private:
  std::thread::id mainThread_ = std::this_thread::get_id();
};

// What the host saw: messages and percentages in order.
struct HostLog {
  std::mutex mutex;
  std::vector<std::string> entries;
  std::string stopAt;  // the percentage the host answers with stop

  // Both handlers turn context back into the HostLog it came from and append under the mutex,
  // because video and audio may call from different threads.
  static void message(intptr_t context, const char* text) {
    auto* log = reinterpret_cast<HostLog*>(context);
    const std::lock_guard<std::mutex> lock(log->mutex);
    log->entries.emplace_back(text);
  }
  static uint8_t percent(int32_t value, intptr_t context) {
    auto* log = reinterpret_cast<HostLog*>(context);
    const std::lock_guard<std::mutex> lock(log->mutex);
    log->entries.push_back(std::to_string(value) + "%");
    // Answers 0, meaning stop, when the entry just added equals stopAt; the default empty stopAt
    // never matches, since every entry ends with %.
    return log->entries.back() == log->stopAt ? 0 : 1;
  }
};

class AudioBesideVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Default engine settings with no CPU features, then a request with pictures and sound that
    // writes movie.mpg into the temporary folder.
    resetRequestDefaults(engine, platform::CpuFeatures{});
    request = test::pictureAndSoundRequest(dir.file("movie.mpg"));
    engine.job.sink = &sink;
    engine.job.progressCallback = &HostLog::percent;
    engine.job.progressContext = reinterpret_cast<intptr_t>(&log);
  }
  // The same OverlapSources object supplies both the frames and the samples.
  int32_t run() { return runEncodeJob(engine, request, {&sources, &sources}, stages); }

  test::TempDir dir;
  EngineState engine;
  EncodeRequest request;
  OverlapSources sources;
  BesideStages stages;
  HostLog log;
  // Declared after log, so log already exists when the sink is built; messages go into the same
  // log as the percentages.
  DiagnosticSink sink{&HostLog::message, reinterpret_cast<intptr_t>(&log)};
};

TEST_F(AudioBesideVideoTest, TheSoundsReportsFollowThePicturesAsIfRunInTurn) {
  EXPECT_EQ(run(), kJobSucceeded);
  EXPECT_TRUE(stages.audioOnAnotherThread);
  EXPECT_EQ(stages.audioRuns, 1);
  // The audio reported first in time, yet its message and percentage come after the video's, as if
  // the two had run in turn.
  EXPECT_EQ(log.entries, (std::vector<std::string>{"video message", "50%", "audio message", "30%"}));
  EXPECT_EQ(test::fileNamesIn(dir.path()), std::vector<std::string>{"movie.mpg"});
  EXPECT_EQ(engine.job.sources.frames, &sources) << "the job gets its own sources back";
}

TEST_F(AudioBesideVideoTest, AFailedPictureStopsTheSoundAndNothingOfItIsReported) {
  stages.videoResult = false;
  EXPECT_EQ(run(), kJobFailed);
  // The audio is told to stop, and its held-back message and 30% never reach the host.
  EXPECT_TRUE(stages.audioStopped);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"video message", "50%"}));
  EXPECT_TRUE(test::fileNamesIn(dir.path()).empty());
}

TEST_F(AudioBesideVideoTest, PicturesEndingEarlyHaveTheSoundCodedAgainForTheirFrames) {
  stages.videoEndsAt = 10;
  EXPECT_EQ(run(), kJobSucceeded);
  EXPECT_EQ(stages.audioRuns, 2);
  // The second audio run sees frameCount 10, the video's shortened length.
  EXPECT_EQ(stages.lastAudioFrameCount, 10);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"video message", "50%", "audio message", "30%"}));
}

TEST_F(AudioBesideVideoTest, AStopAnsweredToTheSoundsReplayedPercentFailsTheJob) {
  // The host stops at the audio's percentage although it is delivered after the video has
  // finished; the job then fails and leaves the folder empty.
  log.stopAt = "30%";
  EXPECT_EQ(run(), kJobFailed);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"video message", "50%", "audio message", "30%"}));
  EXPECT_TRUE(test::fileNamesIn(dir.path()).empty());
}

}  // namespace
}  // namespace quorlane
