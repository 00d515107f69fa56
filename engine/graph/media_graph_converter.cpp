#include "engine/graph/media_graph_converter.h"

#include <chrono>

#include "engine/graph/progress_percent.h"
#include "platform/mediagraph/graph_runner.h"

namespace quorlane {

namespace mediagraph = platform::mediagraph;

MediaGraphConverter::~MediaGraphConverter() {
  stopConversion();
  teardownGraph();
}

bool MediaGraphConverter::openSource(const std::string& path) {
  stopConversion();
  teardownGraph();
  if (path.empty()) return false;
  graph_ = mediagraph::MediaGraph::render(path);
  return graph_ != nullptr;
}

int32_t MediaGraphConverter::setDestination(const std::string& path) {
  destination_ = path;
  return static_cast<int32_t>(path.size() + 1);
}

bool MediaGraphConverter::startConversion(const QuorlanePreviewSink* preview, JobProgress callback,
                                          intptr_t context, const std::string& videoFourCC,
                                          int32_t audioFormatTag) {
  if (running_.load() || !graph_) return false;
  if (worker_.joinable()) worker_.join();
  if (!graph_->build({destination_, videoFourCC, audioFormatTag, preview})) return false;
  {
    std::lock_guard lock(reportMutex_);
    callback_ = callback;
    context_ = context;
  }
  stopRequested_ = false;
  running_ = true;
  worker_ = std::thread([this] { work(); });
  return true;
}

void MediaGraphConverter::stopConversion() {
  if (!worker_.joinable()) return;
  {
    // Waits while the worker is inside a report; after this no report reaches the host.
    std::lock_guard lock(reportMutex_);
    callback_ = nullptr;
    stopRequested_ = true;
  }
  worker_.join();
  running_ = false;
  teardownGraph();
}

// One report; false when the host answers stop or a stop was requested meanwhile.
bool MediaGraphConverter::report(int32_t percent) {
  std::lock_guard lock(reportMutex_);
  if (stopRequested_.load()) return false;
  return callback_ == nullptr || callback_(percent, context_) != 0;
}

void MediaGraphConverter::work() {
  const int64_t duration = graph_->durationMicroseconds();
  const mediagraph::GraphEnding ending = mediagraph::runGraph(
      *graph_, stopRequested_, std::chrono::milliseconds(kReportIntervalMilliseconds),
      [&](const mediagraph::MediaGraph& graph) {
        return report(progressPercent(graph.positionMicroseconds(), duration));
      });
  // After a stop request the stopping thread tears the graph down; otherwise the worker does.
  if (ending != mediagraph::GraphEnding::Stopped) teardownGraph();
  if (ending == mediagraph::GraphEnding::Completed || ending == mediagraph::GraphEnding::Failed) {
    std::lock_guard lock(reportMutex_);
    if (callback_ != nullptr) callback_(ending == mediagraph::GraphEnding::Completed ? 100 : -1, context_);
  }
  running_ = false;
}

}  // namespace quorlane
