#pragma once
// Timing shared by the benchmarks; files and commands come from the tests' support code.
#include <algorithm>
#include <chrono>
#include <functional>

namespace quorlane::bench {

// The best of several runs of work, in seconds.
inline double bestOf(int runs, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace quorlane::bench
