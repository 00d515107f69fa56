#pragma once
// Runs a built media graph to its end on the calling thread (a worker), with a progress report at
// most every interval; shared by the engine's transcoder and Pellucor.
#include <atomic>
#include <chrono>
#include <functional>

#include "platform/mediagraph/media_graph.h"

namespace quorlane::platform::mediagraph {

enum class GraphEnding {
  Completed,  // the file is complete
  Failed,     // a stage failed; the file holds what was written before
  Refused,    // a report answered stop
  Stopped,    // the stop flag was raised
};

// report is called with the graph between steps once interval has passed since the start or the
// last report; it answers false to stop. stopRequested is checked before every step.
GraphEnding runGraph(MediaGraph& graph, const std::atomic<bool>& stopRequested, std::chrono::milliseconds interval,
                     const std::function<bool(const MediaGraph&)>& report);

}  // namespace quorlane::platform::mediagraph
