// The prefetch thread: frames produced in order, one at a time, never past the last one, the
// first answer that is not Ok, a stop, or depth frames ahead of the frames taken; taken in the
// same order, or refused.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/job/source_callbacks.h"
#include "engine/video/frame_prefetcher.h"

namespace quorlane {
namespace {

using Plane = ZeroedVector<uint8_t>;

// A producer that writes the frame number into the planes and answers `code` from `failAt` on;
// it records its calls and can be made to wait for a gate.
struct RecordingProducer {
  int32_t failAt = 1 << 30;
  int32_t code = kSourceNoMoreVideo;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int32_t> calls;  // guarded by mutex
  int32_t openUpTo = 1 << 30;  // frames past this wait until the gate opens further
  std::atomic<int32_t> inside{0};
  std::atomic<bool> overlapped{false};

  int32_t produce(int32_t frame, ConvertedFrame& into) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    {
      std::unique_lock<std::mutex> lock(mutex);
      calls.push_back(frame);
      changed.notify_all();
      changed.wait(lock, [&] { return frame <= openUpTo; });
    }
    const int32_t answer = frame >= failAt ? code : kSourceOk;
    if (answer == kSourceOk) into.y.assign(into.y.size(), static_cast<uint8_t>(frame));
    inside.fetch_sub(1);
    return answer;
  }
  void waitForCalls(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return calls.size() >= count; });
  }
  void open(int32_t upTo) {
    const std::lock_guard<std::mutex> lock(mutex);
    openUpTo = upTo;
    changed.notify_all();
  }
  std::vector<int32_t> callsSoFar() {
    const std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

std::vector<ConvertedFrame> slots(int32_t depth) {
  return std::vector<ConvertedFrame>(static_cast<size_t>(depth), ConvertedFrame{Plane(4), {}, {}});
}

FramePrefetcher makePrefetcher(int32_t next, int32_t last, int32_t depth, RecordingProducer& producer,
                               const std::atomic<bool>& keepGoing) {
  return FramePrefetcher(
      next, last, slots(depth), [&producer](int32_t f, ConvertedFrame& into) { return producer.produce(f, into); },
      [&keepGoing] { return keepGoing.load(); });
}

TEST(FramePrefetcherTest, FramesComeInOrderUpToTheLastOne) {
  for (const int32_t depth : {1, 2, 3}) {
    RecordingProducer producer;
    const std::atomic<bool> keepGoing{true};
    auto prefetcher = std::make_unique<FramePrefetcher>(
        5, 14, slots(depth), [&producer](int32_t f, ConvertedFrame& into) { return producer.produce(f, into); },
        [&keepGoing] { return keepGoing.load(); });
    ConvertedFrame frame{Plane(4), {}, {}};
    for (int32_t f = 5; f <= 14; ++f) {
      ASSERT_EQ(prefetcher->take(f, frame), kSourceOk) << "depth " << depth;
      EXPECT_EQ(frame.y, Plane(4, static_cast<uint8_t>(f)));
    }
    EXPECT_EQ(prefetcher->take(15, frame), std::nullopt) << "past the last frame";
    prefetcher.reset();
    EXPECT_EQ(producer.callsSoFar(), (std::vector<int32_t>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_FALSE(producer.overlapped);
  }
}

// Nothing taken: the producer fills its depth of slots and waits.
TEST(FramePrefetcherTest, RunsAtMostDepthFramesAhead) {
  RecordingProducer producer;
  const std::atomic<bool> keepGoing{true};
  {
    FramePrefetcher prefetcher = makePrefetcher(0, 100, 3, producer, keepGoing);
    producer.waitForCalls(3);
    ConvertedFrame frame{Plane(4), {}, {}};
    ASSERT_EQ(prefetcher.take(0, frame), kSourceOk);
    producer.waitForCalls(4);
  }
  EXPECT_EQ(producer.callsSoFar(), (std::vector<int32_t>{0, 1, 2, 3}));
}

// The end of the input and an error: the frames before come, the answer comes with the frame it
// belongs to and leaves the caller's planes alone, and nothing is produced after it.
TEST(FramePrefetcherTest, StopsAtTheFirstFrameThatIsNotOk) {
  for (const int32_t code : {kSourceNoMoreVideo, kSourceNoMoreVideoAlt, kSourceFailed, 17}) {
    RecordingProducer producer;
    producer.failAt = 3;
    producer.code = code;
    const std::atomic<bool> keepGoing{true};
    FramePrefetcher prefetcher = makePrefetcher(0, 20, 2, producer, keepGoing);
    ConvertedFrame frame{Plane(4), {}, {}};
    for (int32_t f = 0; f < 3; ++f) ASSERT_EQ(prefetcher.take(f, frame), kSourceOk);
    EXPECT_EQ(prefetcher.take(3, frame), code);
    EXPECT_EQ(frame.y, Plane(4, 2)) << "the last good frame stays";
    EXPECT_EQ(prefetcher.take(4, frame), std::nullopt);
    prefetcher.stop();
    EXPECT_EQ(producer.callsSoFar(), (std::vector<int32_t>{0, 1, 2, 3})) << "code " << code;
  }
}

// A frame asked for out of turn is refused and changes nothing; the next in line still comes.
TEST(FramePrefetcherTest, RefusesFramesOutOfTurn) {
  RecordingProducer producer;
  const std::atomic<bool> keepGoing{true};
  FramePrefetcher prefetcher = makePrefetcher(10, 20, 2, producer, keepGoing);
  ConvertedFrame frame{Plane(4, 99), {}, {}};
  EXPECT_EQ(prefetcher.take(9, frame), std::nullopt);
  EXPECT_EQ(prefetcher.take(11, frame), std::nullopt);
  EXPECT_EQ(frame.y, Plane(4, 99));
  EXPECT_EQ(prefetcher.take(10, frame), kSourceOk);
  EXPECT_EQ(frame.y, Plane(4, 10));
}

// A job stopped: production ends before the next frame, a frame never produced is refused
// instead of waited for, and stop() returns while the producer is busy or waiting for room.
TEST(FramePrefetcherTest, AStopEndsProductionPromptly) {
  RecordingProducer producer;
  std::atomic<bool> keepGoing{true};
  FramePrefetcher prefetcher = makePrefetcher(0, 100, 2, producer, keepGoing);
  ConvertedFrame frame{Plane(4), {}, {}};
  ASSERT_EQ(prefetcher.take(0, frame), kSourceOk);
  producer.waitForCalls(3);  // frames 1 and 2 held: the producer waits for room
  keepGoing = false;
  ASSERT_EQ(prefetcher.take(1, frame), kSourceOk);
  ASSERT_EQ(prefetcher.take(2, frame), kSourceOk);
  EXPECT_EQ(prefetcher.take(3, frame), std::nullopt);
  EXPECT_EQ(producer.callsSoFar(), (std::vector<int32_t>{0, 1, 2}));

  // Stopped while the producer waits for room: the frame it holds can still be taken.
  {
    RecordingProducer waiting;
    const std::atomic<bool> going{true};
    FramePrefetcher stopped = makePrefetcher(0, 100, 1, waiting, going);
    waiting.waitForCalls(1);
    stopped.stop();
    EXPECT_EQ(stopped.take(0, frame), kSourceOk);
    EXPECT_EQ(stopped.take(1, frame), std::nullopt);
    EXPECT_EQ(waiting.callsSoFar(), std::vector<int32_t>{0});
  }
  // Stopped while the producer is inside a frame: stop() waits for that frame, then returns.
  {
    RecordingProducer busy;
    busy.openUpTo = -1;
    const std::atomic<bool> going{true};
    FramePrefetcher stopped = makePrefetcher(0, 100, 3, busy, going);
    busy.waitForCalls(1);
    std::thread stopper([&] { stopped.stop(); });
    busy.open(100);
    stopper.join();
    EXPECT_LE(busy.callsSoFar().size(), 3u);
    EXPECT_EQ(stopped.take(0, frame), kSourceOk);
  }
}

}  // namespace
}  // namespace quorlane
