#include "engine/job/diagnostic_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quorlane {
namespace {

struct Listener {
  std::atomic<int> texts{0};
  std::atomic<bool> closed{false};
  std::atomic<int> afterClose{0};
};

void count(intptr_t context, const char*) {
  auto* listener = reinterpret_cast<Listener*>(context);
  ++listener->texts;
  if (listener->closed) ++listener->afterClose;
}

// Texts posted from several threads while the host swaps its hook reach a hook with its own
// context, and once setHook has returned the old hook is called no more.
TEST(DiagnosticSinkTest, HookChangesWhileTextsArrive) {
  DiagnosticSink sink;
  Listener first;
  Listener second;
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int i = 0; i < 3; ++i) {
    posters.emplace_back([&] {
      while (!stop) sink.format("frame %d", i);
    });
  }
  for (int round = 0; round < 40; ++round) {
    Listener& listener = round % 2 == 0 ? first : second;
    sink.setHook(count, reinterpret_cast<intptr_t>(&listener));
    std::this_thread::yield();
  }
  sink.setHook(nullptr, 0);
  first.closed = true;
  second.closed = true;
  for (int i = 0; i < 100 && first.afterClose == 0 && second.afterClose == 0; ++i) std::this_thread::yield();
  stop = true;
  for (std::thread& poster : posters) poster.join();
  EXPECT_GT(first.texts + second.texts, 0);
  EXPECT_EQ(first.afterClose + second.afterClose, 0);
  EXPECT_FALSE(sink.wanted());
}

}  // namespace
}  // namespace quorlane
