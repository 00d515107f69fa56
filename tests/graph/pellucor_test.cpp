// libPellucor as a foreign host sees it: loaded by name, its one factory found by its decorated
// name, called through the method table of its ABI header only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "pellucor/pellucor.h"
#include "tests/graph/avi_checks.h"
#include "tests/graph/slow_preview.h"
#include "tests/support/ffmpeg_inputs.h"

namespace quorlane::test {
namespace {

namespace fs = std::filesystem;

// Every report of one job, kind and value.
class QuickTimeReports {
 public:
  // The context is the address passed as an intptr_t in setWindow, and report[0] is the kind while
  // report[1] is the value. Reports may come from a thread other than the test's, so each one is
  // appended under the mutex and every waiter is woken.
  static void callback(intptr_t context, const int32_t* report) {
    auto* self = reinterpret_cast<QuickTimeReports*>(context);
    std::lock_guard lock(self->mutex_);
    self->reports_.push_back({report[0], report[1]});
    self->changed_.notify_all();
  }
  // The end outcome, or -1 when no end came within a minute.
  int32_t waitForEnd() {
    std::unique_lock lock(mutex_);
    // An end report is any report that is not a progress report. Its value is the outcome
    // returned, and waiting stops once the latest report is one.
    const bool ended = changed_.wait_for(lock, std::chrono::minutes(1), [this] {
      return !reports_.empty() && reports_.back().first != PELLUCOR_REPORT_PROGRESS;
    });
    return ended ? reports_.back().second : -1;
  }
  bool waitForFirst() {
    std::unique_lock lock(mutex_);
    // This returns true as soon as any report has arrived within the minute.
    return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return !reports_.empty(); });
  }
  std::vector<std::pair<int32_t, int32_t>> reports() {
    // This hands back a copy taken under the lock, so the test can inspect it while the callback
    // keeps appending.
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int32_t, int32_t>> reports_;
};

// The library is opened once for the whole suite. Each test gets a fresh object from the factory
// and releases it in TearDown.
class PellucorHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than mid-test.
    // RTLD_LOCAL keeps the library's symbols out of the global namespace.
    library_ = dlopen((binaryDir() + "/" PELLUCOR_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ != nullptr) factory_ = reinterpret_cast<PellucorFactory>(dlsym(library_, PELLUCOR_EXPORT_NEW));
  }
  void SetUp() override {
    // When loading failed, every test stops here with the loader's message.
    ASSERT_NE(library_, nullptr) << dlerror();
    ASSERT_NE(factory_, nullptr);
    object_ = static_cast<Pellucor*>(factory_());
    ASSERT_NE(object_, nullptr);
  }
  void TearDown() override {
    // object_ stays null when SetUp stopped before the factory call, so there is nothing to
    // release.
    if (object_ != nullptr) object_->methods->release(object_);
  }

  const PellucorMethods& m() const { return *object_->methods; }
  bool check(const std::string& path) { return m().check(object_, path.c_str()) != 0; }
  // The callback is registered before start because start itself may report before it returns, as
  // the start-without-files test expects. The reports object must outlive the job.
  bool start(const std::string& input, const std::string& output, QuickTimeReports& reports,
             const QuorlanePreviewSink* window = nullptr) {
    m().setFiles(object_, input.c_str(), output.c_str());
    m().setWindow(object_, window, QuickTimeReports::callback, reinterpret_cast<intptr_t>(&reports));
    return m().start(object_) != 0;
  }

  static inline void* library_ = nullptr;
  static inline PellucorFactory factory_ = nullptr;
  Pellucor* object_ = nullptr;
  TempDir dir_;
};

// The trailing space lets the codec arguments be appended directly.
constexpr const char* kVideoAndAudio =
    "-f lavfi -i testsrc2=s=160x120:r=25:d=1 -f lavfi -i sine=r=44100:d=1 ";

std::string makeMp4(const TempDir& dir, const std::string& name) {
  return makeWithFfmpeg(dir, name, std::string(kVideoAndAudio) + "-c:v libx264 -c:a aac");
}

// An SWF file with a background colour and one frame: vector content only, no video or sound.
std::string makeVectorOnlySwf(const TempDir& dir) {
  std::vector<uint8_t> bytes = {'F', 'W', 'S', 6, 0, 0, 0, 0,  // signature, version, file length
                                0x00,                          // frame rectangle with 0-bit fields
                                0x00, 0x0C, 0x01, 0x00,        // 12 frames per second, 1 frame
                                0x43, 0x02, 0x20, 0x40, 0x60,  // SetBackgroundColor
                                0x40, 0x00,                    // ShowFrame
                                0x00, 0x00};                   // End
  // The table is far shorter than 256 bytes, so its size fits in the first byte of the length
  // field and the other three bytes stay zero.
  bytes[4] = static_cast<uint8_t>(bytes.size());
  const std::string path = dir.file("vector.swf");
  EXPECT_TRUE(writeFileBytes(path, bytes));
  return path;
}

TEST_F(PellucorHost, StatusReportsFullSupport) {
  EXPECT_EQ(m().initialise(object_), 1);
  EXPECT_EQ(m().quickTimeStatus(object_), PELLUCOR_STATUS_READY);
}

// Check goes by content, not by name. An MP4 named .avi passes, as does a sound-only SWF. A text
// file named .mov, an MJPEG AVI, a vector-only SWF, a missing file and a null path are all
// refused.
TEST_F(PellucorHost, CheckTakesQuickTimeAndFlashMediaOnly) {
  const std::string mp4 = makeMp4(dir_, "clip.mp4");
  const std::string mov = makeWithFfmpeg(dir_, "clip.mov", std::string(kVideoAndAudio) + "-c:v libx264 -c:a aac");
  const std::string swf = makeWithFfmpeg(dir_, "clip.swf", std::string(kVideoAndAudio) + "-c:v flv1 -c:a libmp3lame");
  const std::string soundSwf = makeWithFfmpeg(dir_, "sound.swf", "-f lavfi -i sine=r=22050:d=1 -c:a libmp3lame");
  const std::string avi = makeWithFfmpeg(dir_, "clip.avi", std::string(kVideoAndAudio) + "-c:v mjpeg");
  const std::string mp4NamedAvi = dir_.file("mp4-inside.avi");
  fs::copy_file(mp4, mp4NamedAvi);
  const std::string text = dir_.file("notes.mov");
  ASSERT_TRUE(writeFileBytes(text, std::vector<uint8_t>(200, 'x')));
  for (const std::string& path : {mp4, mov, swf, soundSwf, mp4NamedAvi}) EXPECT_TRUE(check(path)) << path;
  for (const std::string& path : {avi, text, makeVectorOnlySwf(dir_), dir_.file("missing.mov")})
    EXPECT_FALSE(check(path)) << path;
  EXPECT_EQ(m().check(object_, nullptr), 0);
}

TEST_F(PellucorHost, ConvertsInTheBackgroundAndEndsWithOutcomeZero) {
  const std::string input = makeMp4(dir_, "clip.mp4");
  const std::string output = dir_.file("clip.avi");
  QuickTimeReports reports;
  ASSERT_TRUE(start(input, output, reports));
  EXPECT_EQ(reports.waitForEnd(), PELLUCOR_OUTCOME_DONE);
  const auto all = reports.reports();
  ASSERT_GE(all.size(), 2u);
  // The expected sequence is progress values in [0, 10000), then exactly one progress of 10000
  // just before the end report.
  EXPECT_EQ(all[all.size() - 2], std::make_pair(PELLUCOR_REPORT_PROGRESS, 10000));
  for (size_t i = 0; i + 2 < all.size(); ++i) {
    EXPECT_EQ(all[i].first, PELLUCOR_REPORT_PROGRESS);
    EXPECT_TRUE(all[i].second >= 0 && all[i].second < 10000) << all[i].second;
  }
  // The same AVI as "ALL to AVI".
  const AviFacts facts = probeAvi(output);
  // The output matches "ALL to AVI": MJPG pictures and 16-bit PCM sound.
  EXPECT_EQ(facts.videoTag, "MJPG");
  EXPECT_EQ(facts.audioCodec, "pcm_s16le");
  EXPECT_EQ(decodeStrictly(output).exitCode, 0);
  expectOurReaderOpens(output, facts);
}

TEST_F(PellucorHost, StopEndsTheJobAtOnceWithoutFurtherReports) {
  const std::string input =
      makeWithFfmpeg(dir_, "long.mov", "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -f lavfi -i sine=r=48000:d=4 "
                                       "-c:v libx264 -c:a aac");
  const std::string output = dir_.file("long.avi");
  QuickTimeReports reports;
  // Each shown picture takes 25 ms, so the 100 pictures of this source take at least 2.5 s and the
  // job is still running when stop is called.
  SlowPreview preview(160, 120);
  ASSERT_TRUE(start(input, output, reports, &preview.sink));
  ASSERT_TRUE(reports.waitForFirst());
  m().stop(object_);
  // These counts are taken right after stop returns. If they stay unchanged over the next 700 ms,
  // no work went on after the stop.
  const size_t reported = reports.reports().size();
  const int framesShown = preview.frames.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(reports.reports().size(), reported);
  EXPECT_EQ(preview.frames.load(), framesShown);
  // A stopped job sends no end report, only the progress reports made before the stop.
  for (const auto& [kind, value] : reports.reports()) EXPECT_EQ(kind, PELLUCOR_REPORT_PROGRESS);
  EXPECT_FALSE(preview.badFrame.load());
  EXPECT_EQ(decodeStrictly(output).exitCode, 0);
  // The partial file must still decode and must hold fewer than the source's 100 pictures.
  EXPECT_LT(probeAvi(output).headerFrames, 100);
}

TEST_F(PellucorHost, DamagedMovEndsWithOpenFailure) {
  const std::string input = makeMp4(dir_, "clip.mov");
  std::vector<uint8_t> bytes = readFileBytes(input);
  // Cut to 48 bytes, the input can no longer be opened, so the job ends with an open failure and
  // creates no output.
  bytes.resize(48);  // the file type box and the start of what follows
  ASSERT_TRUE(writeFileBytes(input, bytes));
  const std::string output = dir_.file("clip.avi");
  QuickTimeReports reports;
  ASSERT_TRUE(start(input, output, reports));
  EXPECT_EQ(reports.waitForEnd(), PELLUCOR_OUTCOME_OPEN_INPUT);
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(PellucorHost, StartWithoutFilesEndsWithInitialiseError) {
  QuickTimeReports reports;
  m().setWindow(object_, nullptr, QuickTimeReports::callback, reinterpret_cast<intptr_t>(&reports));
  // Without files, start returns 0 and reports the end synchronously. Afterwards setFiles also
  // refuses a null input.
  EXPECT_EQ(m().start(object_), 0);
  const auto all = reports.reports();
  ASSERT_EQ(all.size(), 1u);  // reported before start returned
  EXPECT_EQ(all[0], std::make_pair(PELLUCOR_REPORT_END, PELLUCOR_OUTCOME_INITIALISE));
  EXPECT_EQ(m().setFiles(object_, nullptr, "out.avi"), 0);
}

}  // namespace
}  // namespace quorlane::test
