#include "engine/media/progress_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "tests/media/player_test_support.h"

namespace quorlane::test {
namespace {

class FakeSource : public ProgressSource {
 public:
  std::optional<PlaybackEvent> nextEvent() override {
    std::lock_guard lock(mutex);
    auto event = event_;
    event_.reset();
    return event;
  }
  void restartFromBeginning() override { ++restarts; }
  int64_t position() const override { return position_; }
  int64_t stopPosition() const override { return stop_; }

  void set(std::optional<PlaybackEvent> event, int64_t position, int64_t stop) {
    std::lock_guard lock(mutex);
    event_ = event;
    position_ = position;
    stop_ = stop;
  }

  std::mutex mutex;
  std::optional<PlaybackEvent> event_;
  std::atomic<int64_t> position_{0};
  std::atomic<int64_t> stop_{0};
  std::atomic<int> restarts{0};
};

struct ProcedureCase {
  std::optional<PlaybackEvent> event;
  int64_t position;
  int64_t stop;
  std::vector<int32_t> reported;
  bool goesOn;
  int restarts;
};

TEST(ProgressProcedure, FollowsTheEventsAndThePosition) {
  const ProcedureCase cases[] = {
      {PlaybackEvent::Complete, 500, 1000, {100}, true, 1},
      {PlaybackEvent::ErrorAbort, 500, 1000, {100}, false, 0},
      {std::nullopt, 0, 1000, {0}, true, 0},
      {std::nullopt, 333, 1000, {33}, true, 0},
      {std::nullopt, 999, 1000, {99}, true, 0},
      {std::nullopt, 1000, 1000, {99}, true, 0},  // 100 is shown as 99
      {std::nullopt, 500, 0, {}, true, 0},        // no stop known: nothing to report
  };
  for (const ProcedureCase& c : cases) {
    FakeSource source;
    source.set(c.event, c.position, c.stop);
    ProgressLog reports;
    EXPECT_EQ(reportProgress(source, ProgressLog::record, reports.context()), c.goesOn);
    EXPECT_EQ(reports.snapshot(), c.reported) << c.position << "/" << c.stop;
    EXPECT_EQ(source.restarts.load(), c.restarts);
    // Without a callback the end still starts playback again.
    FakeSource silent;
    silent.set(c.event, c.position, c.stop);
    EXPECT_EQ(reportProgress(silent, nullptr, 0), c.goesOn);
    EXPECT_EQ(silent.restarts.load(), c.restarts);
  }
}

TEST(ProgressTimer, AnErrorEndsTheReportsAndNoPlayerIsCurrent) {
  FakeSource source;
  source.set(PlaybackEvent::ErrorAbort, 0, 1000);
  ProgressLog reports;
  ProgressTimer timer;
  timer.start(source, ProgressLog::record, reports.context());
  ASSERT_TRUE(eventually([&] { return !timer.current(); }));
  source.set(std::nullopt, 500, 1000);
  std::this_thread::sleep_for(ProgressTimer::kPeriod * 2);
  EXPECT_EQ(reports.snapshot(), std::vector<int32_t>{100});
}

}  // namespace
}  // namespace quorlane::test
