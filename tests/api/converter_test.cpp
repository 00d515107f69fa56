/*
 * Checks AviToMpegConverter against a ConverterEngine whose encoding stages are scripted, so each
 * test controls what the video, audio and multiplex stages report and whether they succeed. The
 * fixture makes its inputs once with ffmpeg and gives each test a fresh engine, stage scripts and
 * Host, which every converter from makeConverter shares. Host::callback takes the Host's address
 * as context and collects the progress reports, which the tests compare against expected lists.
 * The tests cover the final report, stopping through the callback or by destruction, one job per
 * engine, and refusing inputs that are not AVI or that the job would write over.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/api/avi_to_mpeg_converter.h"
#include "engine/job/presets.h"
#include "tests/support/test_support.h"

namespace quorlane {
namespace {

using StageScript = std::function<bool(JobContext&)>;

// Reports the values in turn, stopping early when the job is asked to stop; then succeeds or fails.
StageScript reports(std::vector<int32_t> values, bool succeed = true) {
  // Each value is reported before the stop check, so the value that triggers a stop still reaches
  // the host.
  return [values, succeed](JobContext& job) {
    for (int32_t value : values) {
      job.reportProgress(value);
      if (job.abortPending()) return false;
    }
    return succeed;
  };
}

// Reports until the job is asked to stop, then fails.
StageScript untilStopped(std::promise<void>* firstReport, std::atomic<bool>* sawStop) {
  return [firstReport, sawStop](JobContext& job) {
    bool first = true;
    // Loops until the stop request arrives. The promise is set only on the first report, because
    // setting it twice would throw.
    while (!job.abortPending()) {
      job.reportProgress(42);
      if (first && firstReport != nullptr) firstReport->set_value();
      first = false;
      // Yielding keeps the busy loop from starving the thread that asks for the stop.
      std::this_thread::yield();
    }
    *sawStop = true;
    return false;
  };
}

// Stands in for the encoding stages. Each stage records its name in ran and runs its script, which
// by default reports nothing and succeeds. The video stage also keeps the frame count and width
// the job passes it.
class ScriptedStages : public EncodeStages {
 public:
  StageScript video = reports({});
  StageScript audio = reports({});
  StageScript mux = reports({});
  std::vector<std::string> ran;
  int32_t frameCountSeen = 0;
  int32_t widthSeen = 0;

  bool encodeVideo(JobContext& job) override {
    ran.push_back("video");
    frameCountSeen = job.frameCount;
    widthSeen = job.horizontal_size;
    return video(job);
  }
  bool encodeAudio(JobContext& job) override {
    ran.push_back("audio");
    return audio(job);
  }
  // The two flags are ignored.
  bool multiplex(JobContext& job, bool, bool) override {
    ran.push_back("mux");
    return mux(job);
  }
};

// The host side: records every report and answers as told.
struct Host {
  std::mutex mutex;
  std::vector<int32_t> reports;
  std::function<bool(int32_t)> answer = [](int32_t) { return true; };

  // Static, so it fits a plain function pointer, with the Host's address carried in context. The
  // lock guards the list, because reports arrive from the job while the test reads it. Returns 1
  // to go on and 0 to ask for a stop.
  static uint8_t callback(int32_t percent, intptr_t context) {
    auto* host = reinterpret_cast<Host*>(context);
    std::lock_guard lock(host->mutex);
    host->reports.push_back(percent);
    return host->answer(percent) ? 1 : 0;
  }
};

class ConverterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without ffmpeg, input_ stays null and the QUORLANE_REQUIRE check in SetUp sees it.
    if (!test::haveTool("ffmpeg")) return;
    // in.avi lasts 0.4 s at 25 fps, which is 10 frames; the protocol test checks this through
    // frameCountSeen.
    input_ = new test::TempDir;
    // 10 frames of 32 x 24 at 25 fps with 16-bit stereo PCM.
    test::runFfmpeg("-f lavfi -i testsrc2=size=32x24:rate=25 -f lavfi -i sine=sample_rate=44100 -t 0.4 -ac 2 "
                    "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le " +
                    test::shellQuote(input_->file("in.avi")));
    // ntsc.avi holds five frames at 30000/1001 fps.
    test::runFfmpeg("-f lavfi -i testsrc2=size=32x24:rate=30000/1001 -frames:v 5 -c:v rawvideo -pix_fmt bgr24 " +
                    test::shellQuote(input_->file("ntsc.avi")));
  }
  static void TearDownTestSuite() {
    delete input_;
    input_ = nullptr;
  }
  void SetUp() override {
    QUORLANE_REQUIRE(input_ != nullptr, "ffmpeg is needed to make the inputs");
  }
  std::string input(const std::string& name) const { return input_->file(name); }

  std::unique_ptr<AviToMpegConverter> makeConverter() {
    return std::make_unique<AviToMpegConverter>(engine, stages);
  }

  // Shared by every test of the suite and freed in TearDownTestSuite.
  static test::TempDir* input_;
  test::TempDir output;
  // Each converter from makeConverter uses this engine and these stages by reference, so the
  // converters must be destroyed before the fixture.
  ConverterEngine engine{DiagnosticSink::discard()};
  ScriptedStages stages;
  Host host;
};

test::TempDir* ConverterTest::input_ = nullptr;

struct ProtocolCase {
  const char* name;
  StageScript video;
  StageScript audio;
  StageScript mux;
  std::function<bool(int32_t)> answer;
  std::vector<int32_t> expectedReports;
  std::vector<std::string> expectedStages;
};

TEST_F(ConverterTest, ProgressProtocolEndsWithOneFinalReport) {
  const auto always = [](int32_t) { return true; };
  // In the first case the stages report 0,50,99, then 0,99, then 0,100,99. Mux's own 100 is
  // dropped and one 100 is appended. In the failure cases, the stages after the failed one never
  // run.
  const std::vector<ProtocolCase> cases = {
      {"success: one 100 at the end, a stage's own 100 is not passed on", reports({0, 50, 99}), reports({0, 99}),
       reports({0, 100, 99}), always, {0, 50, 99, 0, 99, 0, 99, 100}, {"video", "audio", "mux"}},
      {"a failed stage: one -1 at the end", reports({0, 99}), reports({0}, false), reports({}), always,
       {0, 99, 0, -1}, {"video", "audio"}},
      {"stop through the callback: nothing more", reports({0, 10, 20, 30}), reports({0}), reports({}),
       [](int32_t p) { return p != 20; }, {0, 10, 20}, {"video"}},
      {"-1 during the job answered with stop: no second -1", reports({-1}, false), reports({}), reports({}),
       [](int32_t p) { return p != -1; }, {-1}, {"video"}},
      {"-1 during the job answered with continue: the final -1 follows", reports({-1}, false), reports({}),
       reports({}), always, {-1, -1}, {"video"}},
  };
  for (const ProtocolCase& c : cases) {
    SCOPED_TRACE(c.name);
    stages.video = c.video;
    stages.audio = c.audio;
    stages.mux = c.mux;
    // The stage log and the host reports are cleared for each case. frameCountSeen and widthSeen
    // keep the values from the last case, which still ran the video stage on in.avi.
    stages.ran.clear();
    host.reports.clear();
    host.answer = c.answer;
    auto converter = makeConverter();
    ASSERT_TRUE(converter->openInput(input("in.avi")));
    converter->setOutputPath(output.file("out.mpg"));
    ASSERT_TRUE(converter->start(nullptr, Host::callback, reinterpret_cast<intptr_t>(&host)));
    converter->waitUntilFinished();
    EXPECT_FALSE(converter->running());
    EXPECT_EQ(host.reports, c.expectedReports);
    EXPECT_EQ(stages.ran, c.expectedStages);
  }
  EXPECT_EQ(stages.frameCountSeen, 10);
  EXPECT_EQ(stages.widthSeen, 32);
}

TEST_F(ConverterTest, DestructionStopsARunningJob) {
  // The converter is destroyed either after the video stage has reported once or right after
  // start. In both cases the stage must still run and see the stop.
  for (const bool waitForFirstReport : {true, false}) {
    SCOPED_TRACE(waitForFirstReport ? "destroyed during the video stage" : "destroyed right after start");
    std::promise<void> firstReport;
    std::atomic<bool> sawStop{false};
    stages.ran.clear();
    stages.video = untilStopped(waitForFirstReport ? &firstReport : nullptr, &sawStop);
    host.reports.clear();
    host.answer = [](int32_t) { return true; };

    auto converter = makeConverter();
    ASSERT_TRUE(converter->openInput(input("in.avi")));
    converter->setOutputPath(output.file("out.mpg"));
    ASSERT_TRUE(converter->start(nullptr, Host::callback, reinterpret_cast<intptr_t>(&host)));
    if (waitForFirstReport) firstReport.get_future().wait();
    // reset destroys the converter, and the checks below expect the job to have stopped and ended
    // by the time it returns.
    converter.reset();

    EXPECT_TRUE(sawStop);
    EXPECT_EQ(stages.ran, std::vector<std::string>{"video"});
    // Only the stage's own 42s may appear, because a stopped job gets no final report.
    for (int32_t report : host.reports) EXPECT_EQ(report, 42) << "no final report after the stop";
  }
}

TEST_F(ConverterTest, OneJobAtATimeAndPresetAfterInput) {
  std::promise<void> firstReport;
  std::atomic<bool> sawStop{false};
  stages.video = untilStopped(&firstReport, &sawStop);
  auto converter = makeConverter();
  ASSERT_TRUE(converter->openInput(input("ntsc.avi")));
  // Opening an input proposes an output beside it with the same name and .mpg.
  EXPECT_EQ(converter->outputPath(), input("ntsc.mpg"));
  EXPECT_EQ(engine.state.record.video.frame_rate_code, 4);  // 29.97 fps
  // No callback is given: a null function and a zero context.
  ASSERT_TRUE(converter->start(nullptr, nullptr, 0));
  firstReport.get_future().wait();

  // While the job runs, the library's other converters and this one refuse to start or reopen.
  auto second = makeConverter();
  EXPECT_FALSE(second->openInput(input("in.avi")));
  EXPECT_FALSE(second->start(nullptr, nullptr, 0));
  EXPECT_FALSE(converter->openInput(input("in.avi")));
  EXPECT_FALSE(converter->start(nullptr, nullptr, 0));
  // stop must return only after the stage has seen the request, since sawStop is read right after
  // it.
  converter->stop();
  EXPECT_TRUE(sawStop);

  // A preset chosen after the input replaces the source's frame-rate code by its own.
  ASSERT_TRUE(converter->openInput(input("ntsc.avi")));
  // Chosen after the input, the preset's frame-rate code replaces the source's 4.
  converter->selectPreset(kTargetDvd, true);
  EXPECT_EQ(engine.state.record.video.frame_rate_code, 3);
}

// Beyond AVI (fitted): the source opened with the input serves a start for the same target; a
// preset chosen in between is fitted to anew.
TEST_F(ConverterTest, FittedInputFollowsThePresetChosenAfterIt) {
  const std::string mkv = output.file("small.mkv");
  test::runFfmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 0.4 -c:v ffv1 " + test::shellQuote(mkv));
  // Fitting to the target is on for this test and switched back to defaults at the end.
  engine.setOptions({.fitToTarget = true});
  struct Case {
    TargetFormat chosenAfterOpening;  // kTargetDvd: none other
    int32_t width;
  };
  for (const Case& c : {Case{kTargetDvd, 720}, Case{kTargetVideoCd, 352}}) {
    SCOPED_TRACE(c.width);
    auto converter = makeConverter();
    // DVD is chosen before opening. The second choice either keeps DVD, so the video stage sees
    // width 720, or switches to Video CD, so it sees 352.
    converter->selectPreset(kTargetDvd, true);
    ASSERT_TRUE(converter->openInput(mkv));
    converter->selectPreset(c.chosenAfterOpening, true);
    converter->setOutputPath(output.file("fitted.mpg"));
    ASSERT_TRUE(converter->start(nullptr, Host::callback, reinterpret_cast<intptr_t>(&host)));
    while (converter->running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(stages.widthSeen, c.width);
  }
  engine.setOptions({});
}

TEST_F(ConverterTest, InputThatIsNotAnAviIsRefused) {
  const std::string text = output.file("notes.avi");
  // Text bytes under an .avi name.
  test::writeFileBytes(text, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'v', 'i', '\n'});
  auto converter = makeConverter();
  EXPECT_FALSE(converter->openInput(text));
  EXPECT_FALSE(converter->openInput(output.file("missing.avi")));
  EXPECT_FALSE(converter->running());
}

// No file of the job may be the input: not the output named like it, not a stream named after the
// output ("clip.mp2" beside "clip.mpg"), also when only a link leads there. The input is untouched.
TEST_F(ConverterTest, JobThatWouldWriteOverItsInputIsRefused) {
  const std::vector<uint8_t> original = test::readFileBytes(input("in.avi"));
  const std::string clip = output.file("clip.mp2");
  // clip.mp2 holds the bytes of in.avi, and linked.avi is a hard link to it, so both names reach
  // one file.
  test::writeFileBytes(clip, original);
  const std::string linked = output.file("linked.avi");
  std::filesystem::create_hard_link(clip, linked);
  struct Case {
    std::string input;
    std::string output;  // empty: the proposed name
  };
  // With no output given, the proposed name applies. In every case some file of the job, either
  // the output itself or the stream named after it, is the input or a link to it.
  const std::vector<Case> cases = {{clip, ""}, {clip, clip}, {linked, output.file("clip.mpg")}, {linked, linked}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    auto converter = makeConverter();
    ASSERT_TRUE(converter->openInput(c.input));
    if (!c.output.empty()) converter->setOutputPath(c.output);
    // Refused at start: no job becomes active, no stage runs, and the input bytes stay unchanged.
    EXPECT_FALSE(converter->start(nullptr, nullptr, 0));
    EXPECT_FALSE(engine.jobActive());
    EXPECT_TRUE(stages.ran.empty());
  }
  EXPECT_EQ(test::readFileBytes(clip), original);

  // Beside another output the same input converts.
  auto converter = makeConverter();
  // The same input with an unrelated output runs all three stages.
  ASSERT_TRUE(converter->openInput(clip));
  converter->setOutputPath(output.file("other.mpg"));
  ASSERT_TRUE(converter->start(nullptr, nullptr, 0));
  converter->waitUntilFinished();
  EXPECT_EQ(stages.ran, (std::vector<std::string>{"video", "audio", "mux"}));
}

}  // namespace
}  // namespace quorlane
