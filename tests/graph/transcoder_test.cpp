// The media-graph transcoder through the engine's exported objects, as the front ends call it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/api/engine_library.h"
#include "tests/graph/avi_checks.h"
#include "tests/graph/slow_preview.h"
#include "tests/support/ffmpeg_inputs.h"

namespace quorlane::test {
namespace {

namespace fs = std::filesystem;

// Every report of one job; the job's end is the first 100 or -1.
class Reports {
 public:
  // answer: what the callback answers (false: stop at the first report).
  explicit Reports(bool answer = true) : answer_(answer) {}

  // Passed to the engine as a plain C callback, with the Reports address carried in context, and
  // it may run on the conversion's worker thread, so every access to values_ takes the mutex. Each
  // report is appended and wakes any waiter. The answer goes back to the job: 1 lets it go on, 0
  // asks it to stop.
  static uint8_t callback(int32_t percent, intptr_t context) {
    auto* self = reinterpret_cast<Reports*>(context);
    std::lock_guard lock(self->mutex_);
    self->values_.push_back(percent);
    self->changed_.notify_all();
    return self->answer_ ? 1 : 0;
  }

  // Waits for the final report (100 or -1); false when none came within a minute.
  bool waitForEnd() {
    // wait_for with a predicate also sees reports that came before the wait began, and it ignores
    // spurious wakeups. At the timeout it returns the predicate's value.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [this] {
      return !values_.empty() && (values_.back() == 100 || values_.back() == -1);
    });
  }
  // Any report at all means the job is underway; the tests use this before they refuse, stop or
  // sample it.
  bool waitForFirst() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return !values_.empty(); });
  }
  // Returns a copy taken under the lock, so the caller can inspect it while the worker keeps
  // appending.
  std::vector<int32_t> values() {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  // Fixed for the object's life: every report of the job gets the same answer.
  bool answer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Filled in the order the engine called back; the last entry is the job's end once it is 100 or
  // -1.
  std::vector<int32_t> values_;
};

// The transcoder is freed through its own method table with QUORLANE_DELETE_MEMORY rather than by
// delete, so TranscoderPtr gives it back to the engine.
struct TranscoderDeleter {
  void operator()(QuorlaneTranscoder* transcoder) const {
    transcoder->methods->destroy(transcoder, QUORLANE_DELETE_MEMORY);
  }
};
using TranscoderPtr = std::unique_ptr<QuorlaneTranscoder, TranscoderDeleter>;

class Transcoder : public EngineLibraryFixture {
 protected:
  // The object comes from the fixture's engine library under the transcoder export; most tests
  // ASSERT it is non-null before use.
  TranscoderPtr makeTranscoder() { return TranscoderPtr(make<QuorlaneTranscoder>(QUORLANE_EXPORT_NEW_TRANSCODER)); }

  // Opens, sets the destination and starts; the start's answer.
  bool start(QuorlaneTranscoder* t, const std::string& input, const std::string& output, const char* fourCC,
             int32_t tag, Reports& reports, const QuorlanePreviewSink* preview = nullptr) {
    // A failed open returns before any destination is set, so false covers both a refused source
    // and a refused start.
    if (!t->methods->openSource(t, input.c_str())) return false;
    t->methods->setDestination(t, output.c_str());
    // The Reports address travels as the intptr_t context that callback casts back. The caller
    // must keep reports alive until the job has ended or stopped. The trailing numeric arguments
    // are the same for every test here.
    return t->methods->startConversion(t, preview, Reports::callback, reinterpret_cast<intptr_t>(&reports), fourCC,
                                       tag, 0, 0, 1, 0, 0) != 0;
  }

  TempDir dir_;
};

struct StreamCase {
  const char* name;
  // The whole input is made from these arguments; each source lasts one second.
  const char* inputs;  // ffmpeg's inputs and codecs
  const char* extension;
  // Which streams the made file has; the expected output codecs follow from these two flags.
  bool video;
  bool audio;
};

// Built once on first use. cases[0] holds both video and audio, and other tests reuse it as their
// default input.
const std::vector<StreamCase>& streamCases() {
  static const std::vector<StreamCase> cases = {
      {"VideoAndAudio", "-f lavfi -i testsrc2=s=160x120:r=25:d=1 -f lavfi -i sine=r=48000:d=1 -c:v libx264 -c:a aac",
       "mkv", true, true},
      {"VideoOnly", "-f lavfi -i testsrc2=s=160x120:r=25:d=1 -c:v libx264", "mkv", true, false},
      {"AudioOnly", "-f lavfi -i sine=r=44100:d=1 -ac 2 -c:a libmp3lame", "mp3", false, true},
  };
  return cases;
}

// Both transcodes of the facade on sources with video and audio, video only and audio only: the
// multiplexer takes whichever chains there are.
TEST_F(Transcoder, FacadeConvertsEachStreamMixToBothKinds) {
  for (const StreamCase& c : streamCases()) {
    const std::string input = makeWithFfmpeg(dir_, std::string(c.name) + "." + c.extension, c.inputs);
    // false runs convertToAvi and true runs convertToDivx. Both have the same signature, so one
    // call site serves both.
    for (const bool divx : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (divx ? " divx" : " avi"));
      FacadePtr facade(make<QuorlaneFacade>(QUORLANE_EXPORT_NEW_FACADE));
      ASSERT_TRUE(facade);
      const std::string output = dir_.file(std::string(c.name) + (divx ? ".divx.avi" : ".avi"));
      Reports reports;
      const auto convert = divx ? facade->methods->convertToDivx : facade->methods->convertToAvi;
      // 1 only means the job started; its outcome comes later through the reports.
      ASSERT_EQ(convert(facade.get(), input.c_str(), output.c_str(), nullptr, Reports::callback,
                        reinterpret_cast<intptr_t>(&reports)),
                1);
      ASSERT_TRUE(reports.waitForEnd());
      const std::vector<int32_t> values = reports.values();
      EXPECT_EQ(values.back(), 100);
      // Every report but the last must be progress from 0 to 99, so 100 and -1 can only end the
      // job. The vector is not empty here because waitForEnd succeeded.
      for (size_t i = 0; i + 1 < values.size(); ++i) EXPECT_TRUE(values[i] >= 0 && values[i] <= 99) << values[i];

      const AviFacts facts = probeAvi(output);
      // Expected codec by kind: video becomes mpeg4 for the divx kind and mjpeg otherwise, and a
      // source without video leaves the field empty. For example, AudioOnly with divx expects ""
      // here and "mp3" for audio.
      EXPECT_EQ(facts.videoCodec, c.video ? (divx ? "mpeg4" : "mjpeg") : "");
      if (c.video) {
        EXPECT_EQ(facts.videoTag, divx ? "DIVX" : "MJPG");
      }
      EXPECT_EQ(facts.audioCodec, c.audio ? (divx ? "mp3" : "pcm_s16le") : "");
      EXPECT_EQ(decodeStrictly(output).exitCode, 0);
      expectOurReaderOpens(output, facts);
    }
  }
}

// Each pair must be refused at start. Elsewhere IV50 with tag 1 and Divx with tag 85 start, so a
// known fourCC paired with another tag is refused as well.
TEST_F(Transcoder, NoMatchingCompressorStartsNothing) {
  const std::string input = makeWithFfmpeg(dir_, "in.mkv", streamCases()[0].inputs);
  const std::vector<std::pair<const char*, int32_t>> refusals = {{"XVID", 1}, {"", 1}, {"IV50", 2}, {"Divx", 0}};
  for (const auto& [fourCC, tag] : refusals) {
    SCOPED_TRACE(std::string(fourCC) + " " + std::to_string(tag));
    TranscoderPtr transcoder = makeTranscoder();
    ASSERT_TRUE(transcoder);
    Reports reports;
    const std::string output = dir_.file("refused.avi");
    EXPECT_FALSE(start(transcoder.get(), input, output, fourCC, tag, reports));
    // Called although nothing started; the checks that follow show a stop after a refused start
    // writes no file and makes no report.
    transcoder->methods->stopConversion(transcoder.get());
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(reports.values().empty());
  }
}

// An empty path, a missing file and a 100-byte text file must each fail to open.
TEST_F(Transcoder, OpenSourceRefusesEmptyMissingAndUndecodableFiles) {
  TranscoderPtr transcoder = makeTranscoder();
  ASSERT_TRUE(transcoder);
  const std::string text = dir_.file("notes.txt");
  ASSERT_TRUE(writeFileBytes(text, std::vector<uint8_t>(100, 'x')));
  for (const std::string& path : {std::string(), dir_.file("missing.mkv"), text}) {
    EXPECT_EQ(transcoder->methods->openSource(transcoder.get(), path.c_str()), 0) << path;
  }
  EXPECT_EQ(transcoder->methods->setDestination(transcoder.get(), "abc.avi"), 8);
  Reports reports;
  // With no source open, the start fails even with the IV50/1 pair that starts jobs elsewhere.
  EXPECT_EQ(transcoder->methods->startConversion(transcoder.get(), nullptr, Reports::callback,
                                                 reinterpret_cast<intptr_t>(&reports), "IV50", 1, 0, 0, 1, 0, 0),
            0);
}

// The destination naming the source itself is refused before anything is written.
TEST_F(Transcoder, DestinationThatIsTheSourceIsRefused) {
  // An AVI input makes the source's own path a plausible destination.
  const std::string input = makeWithFfmpeg(dir_, "in.avi", "-f lavfi -i testsrc2=s=160x120:r=25:d=1 -c:v mjpeg");
  const std::vector<uint8_t> before = readFileBytes(input);
  TranscoderPtr transcoder = makeTranscoder();
  Reports reports;
  // The input path is given as the output; the file must keep its bytes exactly.
  EXPECT_FALSE(start(transcoder.get(), input, input, "IV50", 1, reports));
  EXPECT_EQ(readFileBytes(input), before);
}

// A destination that takes no data: the graph aborts and reports -1, once, as its last report.
TEST_F(Transcoder, WriteFailureEndsWithOneFailureReport) {
  // /dev/full accepts an open, but every write to it fails with no space left.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is needed";
  const std::string input = makeWithFfmpeg(dir_, "in.mkv", streamCases()[0].inputs);
  TranscoderPtr transcoder = makeTranscoder();
  Reports reports;
  // The start succeeds; the write failure only shows later, through the reports.
  ASSERT_TRUE(start(transcoder.get(), input, "/dev/full", "IV50", 1, reports));
  ASSERT_TRUE(reports.waitForEnd());
  // Waits past the end so that a report arriving after the -1 would be caught by the counts below.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const std::vector<int32_t> values = reports.values();
  EXPECT_EQ(values.back(), -1);
  EXPECT_EQ(std::count(values.begin(), values.end(), -1), 1);
  EXPECT_EQ(std::count(values.begin(), values.end(), 100), 0);
}

// Replaces the format tag of the first audio stream of an AVI file with one no decoder knows.
void makeAudioUndecodable(const std::string& path) {
  // The first "auds" marks the audio stream header, and the first "strf" after it is that stream's
  // format chunk.
  std::vector<uint8_t> bytes = readFileBytes(path);
  const std::string auds = "auds";
  auto at = std::search(bytes.begin(), bytes.end(), auds.begin(), auds.end());
  ASSERT_NE(at, bytes.end());
  const std::string strf = "strf";
  at = std::search(at, bytes.end(), strf.begin(), strf.end());
  ASSERT_NE(at, bytes.end());
  at += 8;  // the chunk's name and size: the format tag follows
  // pcm_s16le writes format tag 1 (PCM) as a little-endian 16-bit value, so the low byte must be 1
  // before it is replaced.
  ASSERT_EQ(at[0], 1);
  // Both bytes of the tag are overwritten; the ASSERTs above return from this helper early if the
  // layout differs.
  at[0] = 0x77;
  at[1] = 0x77;
  ASSERT_TRUE(writeFileBytes(path, bytes));
}

TEST_F(Transcoder, UndecodableAudioConvertsWithVideoOnly) {
  const std::string input = makeWithFfmpeg(
      dir_, "in.avi", "-f lavfi -i testsrc2=s=160x120:r=25:d=1 -f lavfi -i sine=r=48000:d=1 -c:v mjpeg -c:a pcm_s16le");
  makeAudioUndecodable(input);
  TranscoderPtr transcoder = makeTranscoder();
  Reports reports;
  const std::string output = dir_.file("out.avi");
  // IV50 with tag 1 gives mjpeg video; the audio stream is dropped instead of failing the job.
  ASSERT_TRUE(start(transcoder.get(), input, output, "IV50", 1, reports));
  ASSERT_TRUE(reports.waitForEnd());
  EXPECT_EQ(reports.values().back(), 100);
  const AviFacts facts = probeAvi(output);
  EXPECT_EQ(facts.videoCodec, "mjpeg");
  EXPECT_EQ(facts.audioCodec, "");
  // One second at 25 frames per second.
  EXPECT_EQ(facts.headerFrames, 25);
}

// A source that takes a few seconds through the slow preview.
std::string makeLongSource(const TempDir& dir) {
  // Four seconds at 25 fps is 100 frames, so the tests below read a header count under 100 as an
  // early end.
  return makeWithFfmpeg(dir, "long.mkv",
                        "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -f lavfi -i sine=r=48000:d=4 -c:v libx264 -c:a aac");
}

TEST_F(Transcoder, RefusedFirstReportEndsWithoutFinalReport) {
  const std::string input = makeLongSource(dir_);
  TranscoderPtr transcoder = makeTranscoder();
  // The callback answers 0 to the first report, which asks the job to stop right after it.
  Reports reports(false);
  SlowPreview preview(160, 120);
  const std::string output = dir_.file("out.avi");
  ASSERT_TRUE(start(transcoder.get(), input, output, "IV50", 1, reports, &preview.sink));
  ASSERT_TRUE(reports.waitForFirst());
  // Longer than a report interval: a job that went on would have reported again by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  // The 1.2 s pause is meant to be longer than a report interval. A frame count that stays the
  // same over a further 300 ms shows the worker no longer delivers frames.
  const int framesShown = preview.frames.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(preview.frames.load(), framesShown);
  const std::vector<int32_t> values = reports.values();
  // Exactly one report: a refused job sends neither 100 nor -1 afterwards.
  ASSERT_EQ(values.size(), 1u);
  EXPECT_GE(values[0], 0);
  EXPECT_LE(values[0], 99);
  // The file holds what was written up to the refusal, and is a whole AVI file.
  const AviFacts facts = probeAvi(output);
  EXPECT_EQ(facts.videoCodec, "mjpeg");
  EXPECT_GT(facts.headerFrames, 0);
  EXPECT_LT(facts.headerFrames, 100);
  EXPECT_EQ(decodeStrictly(output).exitCode, 0);
  EXPECT_FALSE(preview.badFrame.load());
}

TEST_F(Transcoder, StopFromAnotherThreadEndsPromptlyAndSilently) {
  const std::string input = makeLongSource(dir_);
  TranscoderPtr transcoder = makeTranscoder();
  Reports reports;
  SlowPreview preview(160, 120);
  const std::string output = dir_.file("out.avi");
  ASSERT_TRUE(start(transcoder.get(), input, output, "Divx", 85, reports, &preview.sink));
  ASSERT_TRUE(reports.waitForFirst());
  transcoder->methods->stopConversion(transcoder.get());  // from the test's thread, not the worker
  // Both counts are taken after stopConversion has returned and must not grow later. No report or
  // frame may arrive after the stop returns.
  const size_t reported = reports.values().size();
  const int framesShown = preview.frames.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(reports.values().size(), reported);
  EXPECT_EQ(preview.frames.load(), framesShown);
  // A stopped job never reports 100 or -1; it ends silently.
  for (const int32_t value : reports.values()) EXPECT_TRUE(value >= 0 && value <= 99) << value;
  const AviFacts facts = probeAvi(output);
  EXPECT_EQ(facts.videoCodec, "mpeg4");
  EXPECT_EQ(facts.audioCodec, "mp3");
  EXPECT_LT(facts.headerFrames, 100);
  EXPECT_EQ(decodeStrictly(output).exitCode, 0);
  // The object converts again after a stop.
  Reports again;
  // The same object opens a new source and runs a full IV50 job to 100 after the stop.
  ASSERT_TRUE(start(transcoder.get(), input, dir_.file("again.avi"), "IV50", 1, again));
  ASSERT_TRUE(again.waitForEnd());
  EXPECT_EQ(again.values().back(), 100);
}

}  // namespace
}  // namespace quorlane::test
