/*
 * Drives a media graph one step at a time until it completes, fails or is stopped, and calls the
 * report callback between steps.
 */
#include "platform/mediagraph/graph_runner.h"

namespace quorlane::platform::mediagraph {

GraphEnding runGraph(MediaGraph& graph, const std::atomic<bool>& stopRequested, std::chrono::milliseconds interval,
                     const std::function<bool(const MediaGraph&)>& report) {
  using Clock = std::chrono::steady_clock;
  auto lastReport = Clock::now();
  for (;;) {
    if (stopRequested.load()) return GraphEnding::Stopped;
    const MediaGraph::Step step = graph.run();
    if (step == MediaGraph::Step::Completed) return GraphEnding::Completed;
    if (step == MediaGraph::Step::Failed) return GraphEnding::Failed;
    const auto now = Clock::now();
    if (now - lastReport > interval) {
      lastReport = now;
      // A refusing report counts as Stopped when the flag was raised in the meantime, so an
      // outside stop is not mistaken for a refusal.
      if (!report(graph)) return stopRequested.load() ? GraphEnding::Stopped : GraphEnding::Refused;
    }
  }
}

}  // namespace quorlane::platform::mediagraph
