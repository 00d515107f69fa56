/*
 * Runs one preview player as a three-state machine: toggle dispatches on the state, start creates
 * a facade, opens the file and plays it, and close stops everything and drops the facade, so a
 * Closed state never keeps one.
 */
#include "app/convert/preview_playback.h"

#include "client/engine_binding.h"

namespace quorlane::app {

PreviewPlayback::PreviewPlayback(const client::EngineLibrary* engine) : engine_(engine) {}

PreviewPlayback::~PreviewPlayback() { close(); }

PreviewPlayback::State PreviewPlayback::toggle(const std::string& path, const QuorlanePreviewSink* window) {
  switch (state_) {
    case State::Closed: state_ = start(path, window); break;
    case State::Playing:
      // A failed pause or resume leaves the state unchanged, so the next toggle tries the same
      // step again.
      if (facade_->playerPause()) state_ = State::Paused;
      break;
    case State::Paused:
      if (facade_->playerResume() == 0) state_ = State::Playing;
      break;
  }
  return state_;
}

PreviewPlayback::State PreviewPlayback::start(const std::string& path, const QuorlanePreviewSink* window) {
  if (path.empty()) return State::Closed;
  QuorlaneFacade* object = engine_ != nullptr ? engine_->newFacade() : nullptr;
  if (object == nullptr) return State::Closed;
  facade_ = std::make_unique<client::Facade>(object);
  // The progress reports are not shown: the player restarts at the end by itself.
  if (facade_->playerOpen(path) && facade_->playerPlay(window, nullptr, 0)) return State::Playing;
  // The file opened but would not play, or would not open; close releases the facade before Closed
  // is reported.
  close();
  return State::Closed;
}

void PreviewPlayback::close() {
  if (facade_) {
    facade_->playerStop();
    facade_->playerClose();
    facade_.reset();
  }
  state_ = State::Closed;
}

}  // namespace quorlane::app
