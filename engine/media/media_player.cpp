#include "engine/media/media_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorlane {
namespace {

constexpr int64_t kUnitsPerMillisecond = 10'000;  // 100-ns units

int32_t milliseconds(int64_t units) { return static_cast<int32_t>(units / kUnitsPerMillisecond); }

// Hundredths of a decibel as a factor on the samples.
double gainOf(int32_t volume) {
  return volume <= MediaPlayer::kSilentVolume ? 0.0 : std::pow(10.0, volume / 2000.0);
}

}  // namespace

bool MediaPlayer::open(const std::string& path) {
  close();
  if (path.empty()) return false;
  playback_ = Playback::open(path);
  volume_ = 0;
  return playback_ != nullptr;
}

bool MediaPlayer::play(const QuorlanePreviewSink* window, JobProgress callback, intptr_t context) {
  if (!playback_) return false;
  windowGiven_ = window != nullptr;
  if (playback_->hasVideo()) playback_->setWindow(window);
  playback_->run();
  timer_.start(*playback_, callback, context);
  return true;
}

bool MediaPlayer::pause() {
  if (!playback_) return false;
  playback_->hold();
  return true;
}

int32_t MediaPlayer::resume() {
  if (playback_) playback_->run();
  return 0;
}

void MediaPlayer::stop() {
  if (!playback_) return;
  timer_.stop();
  playback_->rewind();
}

void MediaPlayer::close() {
  if (!playback_) return;
  stop();
  if (fullScreen_) toggleFullScreen();
  fullScreen_ = false;
  windowGiven_ = false;
  playback_.reset();
}

bool MediaPlayer::setVolume(int32_t volume) {
  if (!hasAudio() || volume < kSilentVolume || volume > 0) return false;
  volume_ = volume;
  playback_->setGain(gainOf(volume));
  return true;
}

bool MediaPlayer::seek(int32_t milliseconds) {
  if (!playback_ || !playback_->seekable()) return false;
  playback_->seek(static_cast<int64_t>(milliseconds) * kUnitsPerMillisecond);
  return true;
}

int32_t MediaPlayer::durationMilliseconds() const { return playback_ ? milliseconds(playback_->duration()) : 0; }

int32_t MediaPlayer::positionMilliseconds() const { return playback_ ? milliseconds(playback_->position()) : 0; }

void MediaPlayer::videoSize(int32_t& width, int32_t& height) const {
  width = hasVideo() ? playback_->width() : 0;
  height = hasVideo() ? playback_->height() : 0;
}

bool MediaPlayer::toggleFullScreen() {
  if (!hasVideo() || !host_ || host_->setFullScreen == nullptr) return false;
  fullScreen_ = !fullScreen_;
  host_->setFullScreen(host_->context, fullScreen_ ? 1 : 0);
  return true;
}

bool MediaPlayer::fitWindow() {
  if (!hasVideo() || !windowGiven_ || !host_ || host_->fitToWindow == nullptr) return false;
  host_->fitToWindow(host_->context);
  return true;
}

intptr_t MediaPlayer::notifyOwnerMessage(const QuorlanePreviewSink*, uint32_t message, uintptr_t, intptr_t lParam) {
  if (message != QUORLANE_PLAYER_MESSAGE_WINDOW) return 0;
  const auto* offered = reinterpret_cast<const QuorlanePlayerWindow*>(lParam);
  if (offered == nullptr) {
    host_.reset();
    return 1;
  }
  // Fields beyond the host's size stay absent.
  QuorlanePlayerWindow taken{};
  std::memcpy(&taken, offered, std::min<size_t>(offered->size, sizeof taken));
  taken.size = sizeof taken;
  host_ = taken;
  return 1;
}

}  // namespace quorlane
