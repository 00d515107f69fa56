#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/api/engine_library.h"

namespace quorlane::test {
namespace {

// The facade record as the front end sees it: the method table, then the three owned objects.
struct FacadeRecord {
  const QuorlaneFacadeMethods* methods;
  QuorlaneConverter* converter;
  QuorlaneTranscoder* transcoder;
  QuorlaneMedia* media;
};

const FacadeRecord& recordOf(const QuorlaneFacade* facade) { return *reinterpret_cast<const FacadeRecord*>(facade); }

size_t threadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Every object starts with a table whose slot 0 destroys it.
struct AnyObject {
  const struct {
    void* (*destroy)(void* self, uint32_t deleteFlag);
    void (*release)(void* self);
    uint8_t (*initialise)(void* self);
  }* methods;
};

using Exports = EngineLibraryFixture;

TEST_F(Exports, StaticFactoriesShareOneObjectHeapFactoriesMakeNewOnes) {
  const std::vector<std::pair<const char*, const char*>> kinds = {
      {QUORLANE_EXPORT_NEW_CONVERTER, QUORLANE_EXPORT_STATIC_CONVERTER},
      {QUORLANE_EXPORT_NEW_TRANSCODER, QUORLANE_EXPORT_STATIC_TRANSCODER},
      {QUORLANE_EXPORT_NEW_MEDIA, QUORLANE_EXPORT_STATIC_MEDIA},
      {QUORLANE_EXPORT_NEW_FACADE, QUORLANE_EXPORT_STATIC_FACADE},
  };
  for (const auto& [heapName, staticName] : kinds) {
    SCOPED_TRACE(heapName);
    auto* first = make<AnyObject>(staticName);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(make<AnyObject>(staticName), first);
    EXPECT_EQ(first->methods->initialise(first), 1);

    auto* a = make<AnyObject>(heapName);
    auto* b = make<AnyObject>(heapName);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a, first);
    EXPECT_EQ(a->methods, first->methods);
    for (AnyObject* object : {a, b}) {
      object->methods->release(object);
      object->methods->destroy(object, QUORLANE_DELETE_MEMORY);
    }
  }
}

// First calls from several threads at once still make and initialise one instance per kind.
TEST_F(Exports, StaticFactoriesAgreeAcrossThreads) {
  for (const char* name : {QUORLANE_EXPORT_STATIC_CONVERTER, QUORLANE_EXPORT_STATIC_TRANSCODER,
                           QUORLANE_EXPORT_STATIC_MEDIA, QUORLANE_EXPORT_STATIC_FACADE}) {
    SCOPED_TRACE(name);
    std::vector<std::future<AnyObject*>> calls;
    for (int i = 0; i < 8; ++i) calls.push_back(std::async(std::launch::async, [name] { return make<AnyObject>(name); }));
    std::set<AnyObject*> objects;
    for (auto& call : calls) objects.insert(call.get());
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_NE(*objects.begin(), nullptr);
  }
}

TEST_F(Exports, EachFacadeOwnsItsOwnThreeObjects) {
  FacadePtr a(make<QuorlaneFacade>(QUORLANE_EXPORT_NEW_FACADE));
  FacadePtr b(make<QuorlaneFacade>(QUORLANE_EXPORT_NEW_FACADE));
  ASSERT_TRUE(a && b);
  std::set<const void*> owned;
  for (const QuorlaneFacade* facade : {a.get(), b.get()}) {
    const FacadeRecord& record = recordOf(facade);
    EXPECT_EQ(record.methods, facade->methods);
    for (const void* object : {static_cast<const void*>(record.converter), static_cast<const void*>(record.transcoder),
                               static_cast<const void*>(record.media)}) {
      ASSERT_NE(object, nullptr);
      owned.insert(object);
    }
  }
  EXPECT_EQ(owned.size(), 6u);
}

TEST_F(Exports, ReleasedFacadeAnswersOnlyInitialiseAndDestroy) {
  QuorlaneFacade* facade = make<QuorlaneFacade>(QUORLANE_EXPORT_NEW_FACADE);
  ASSERT_NE(facade, nullptr);
  facade->methods->release(facade);
  const FacadeRecord& record = recordOf(facade);
  EXPECT_EQ(record.converter, nullptr);
  EXPECT_EQ(record.transcoder, nullptr);
  EXPECT_EQ(record.media, nullptr);
  EXPECT_EQ(facade->methods->initialise(facade), 1);
  // Methods whose object is gone answer false or 0 and do nothing.
  EXPECT_EQ(facade->methods->mediaOpen(facade, "/dev/null"), 0);
  EXPECT_EQ(facade->methods->mediaInfoText(facade), nullptr);
  EXPECT_EQ(facade->methods->convertToMpeg(facade, "in.avi", nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(facade->methods->destroy(facade, QUORLANE_DELETE_MEMORY), facade);
}

// A missing input: the transcoder starts nothing and the player opens nothing.
TEST_F(Exports, TranscoderAndPlayerRefuseAMissingInput) {
  FacadePtr facade(make<QuorlaneFacade>(QUORLANE_EXPORT_NEW_FACADE));
  ASSERT_TRUE(facade);
  const QuorlaneFacadeMethods& m = *facade->methods;
  QuorlaneFacade* f = facade.get();
  EXPECT_EQ(m.isReady(f), 1);
  EXPECT_EQ(m.convertToAvi(f, "in.wmv", "out.avi", nullptr, nullptr, 0), 0);
  EXPECT_EQ(m.convertToDivx(f, "in.wmv", "out.avi", nullptr, nullptr, 0), 0);
  EXPECT_EQ(m.playerOpen(f, "in.wmv"), 0);
  EXPECT_EQ(m.playerPlay(f, nullptr, nullptr, 0), 0);
  EXPECT_EQ(m.playerDuration(f), 0);
  EXPECT_EQ(m.playerHasVideo(f), 0);
  int32_t width = -1;
  int32_t height = -1;
  m.playerVideoSize(f, &width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  m.noOperation(f, 1, 2);
}

struct Calls {
  int count = 0;
  static uint8_t callback(int32_t, intptr_t context) {
    ++reinterpret_cast<Calls*>(context)->count;
    return 1;
  }
};

TEST_F(Exports, ConvertToMpegOnAFileThatIsNotAnAviStartsNoThread) {
  TempDir dir;
  const std::string text = dir.file("notes.avi");
  writeFileBytes(text, std::vector<uint8_t>(100, 'x'));
  FacadePtr facade(make<QuorlaneFacade>(QUORLANE_EXPORT_NEW_FACADE));
  ASSERT_TRUE(facade);
  Calls calls;
  const size_t threadsBefore = threadCount();
  for (const std::string& input : {text, dir.file("missing.avi")}) {
    facade->methods->selectPreset(facade.get(), 4, 1);
    EXPECT_EQ(facade->methods->convertToMpeg(facade.get(), input.c_str(), dir.file("out.mpg").c_str(), nullptr,
                                             Calls::callback, reinterpret_cast<intptr_t>(&calls)),
              0)
        << input;
  }
  EXPECT_EQ(threadCount(), threadsBefore);
  EXPECT_EQ(calls.count, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.mpg")));
}

// The host's side of one job: every report, and the end of the job.
struct JobReports {
  std::mutex mutex;
  std::vector<int32_t> reports;
  std::promise<void> ended;
  static uint8_t callback(int32_t percent, intptr_t context) {
    auto* job = reinterpret_cast<JobReports*>(context);
    std::lock_guard lock(job->mutex);
    job->reports.push_back(percent);
    if (percent == 100 || percent == -1) job->ended.set_value();
    return 1;
  }
};

// Audio alone runs the audio stage only; without an output path the job writes the name that
// opening the input proposed: the input's name with ".mpg" in place of its extension.
TEST_F(Exports, ConvertToMpegWithoutOutputKeepsTheProposedName) {
  QUORLANE_REQUIRE_TOOLS("ffmpeg", "ffprobe");
  TempDir dir;
  const std::string input = dir.file("tone.wav");
  ASSERT_EQ(runFfmpeg("-f lavfi -i sine=sample_rate=44100 -t 0.5 -ac 2 -c:a pcm_s16le " + shellQuote(input)).exitCode,
            0);
  FacadePtr facade(make<QuorlaneFacade>(QUORLANE_EXPORT_NEW_FACADE));
  ASSERT_TRUE(facade);
  JobReports job;
  ASSERT_EQ(facade->methods->mediaOpen(facade.get(), input.c_str()), 1);
  facade->methods->selectPreset(facade.get(), 4, 1);
  ASSERT_EQ(facade->methods->convertToMpeg(facade.get(), input.c_str(), nullptr, nullptr, JobReports::callback,
                                           reinterpret_cast<intptr_t>(&job)),
            1);
  job.ended.get_future().wait();
  facade.reset();

  ASSERT_FALSE(job.reports.empty());
  EXPECT_EQ(job.reports.back(), 100);
  EXPECT_EQ(std::count(job.reports.begin(), job.reports.end(), 100), 1);
  const std::string output = dir.file("tone.mpg");
  ASSERT_TRUE(std::filesystem::exists(output));
  const CommandResult probe =
      runCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + shellQuote(output));
  EXPECT_EQ(probe.output, "mp2\n");
}

}  // namespace
}  // namespace quorlane::test
