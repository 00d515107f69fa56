#pragma once
// Plays a file in the preview window between jobs, with sound, on an engine facade of its own:
// one double-click plays, the next pauses, the next resumes.
#include <memory>
#include <string>

#include "quorlane/preview_sink.h"

namespace quorlane::client {
class EngineLibrary;
class Facade;
}  // namespace quorlane::client

namespace quorlane::app {

class PreviewPlayback {
 public:
  enum class State { Closed, Playing, Paused };

  explicit PreviewPlayback(const client::EngineLibrary* engine);
  ~PreviewPlayback();
  PreviewPlayback(const PreviewPlayback&) = delete;
  PreviewPlayback& operator=(const PreviewPlayback&) = delete;

  // Closed: opens path and plays it into window; playing: pauses; paused: resumes. The state
  // reached; Closed when the engine is missing or cannot play path.
  State toggle(const std::string& path, const QuorlanePreviewSink* window);
  // Stops and closes what plays and releases the facade; nothing when closed.
  void close();
  State state() const { return state_; }

 private:
  State start(const std::string& path, const QuorlanePreviewSink* window);

  const client::EngineLibrary* engine_;
  std::unique_ptr<client::Facade> facade_;
  State state_ = State::Closed;
};

}  // namespace quorlane::app
