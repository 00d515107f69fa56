#pragma once
// The preview player of the media object: plays one file with its sound into a host's preview,
// with pause, seek, volume, full screen and progress reports.
//
// Threads: the methods are called on the host's interface thread. Each opened file has a thread
// that shows its pictures and feeds the sound device (see Playback), and while the player is
// current its progress timer runs on a thread of its own (see ProgressTimer): there is no message
// loop in the engine on Linux. Neither thread outlives close() or the player.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/media/playback.h"
#include "engine/media/progress_timer.h"
#include "quorlane/job_progress.h"
#include "quorlane/player_window.h"
#include "quorlane/preview_sink.h"

namespace quorlane {

class MediaPlayer {
 public:
  static constexpr int32_t kSilentVolume = -10000;  // hundredths of a decibel

  MediaPlayer() = default;
  ~MediaPlayer() { close(); }
  MediaPlayer(const MediaPlayer&) = delete;
  MediaPlayer& operator=(const MediaPlayer&) = delete;

  // Closes what was open first. False for an empty path or a file without playable video or
  // sound; the player is then closed.
  bool open(const std::string& path);
  // Plays from the current position into the window (none: the pictures are not shown; a file
  // without video leaves the window alone), reports through the callback every 500 ms and makes
  // this player the current one. False when nothing is open.
  bool play(const QuorlanePreviewSink* window, JobProgress callback, intptr_t context);
  bool pause();
  // 0 once playback runs again, as a filter graph answers success; 0 as well when nothing is open.
  int32_t resume();
  // Holds at position 0; the reports end.
  void stop();
  void close();

  // Volume in hundredths of a decibel: 0 full, -10000 silent, applied to the samples as a gain.
  // False without sound or for a volume outside that range.
  bool setVolume(int32_t volume);
  int32_t volume() const { return hasAudio() ? volume_ : 0; }
  // While playback holds, the picture at the new position is shown. False when the media cannot seek.
  bool seek(int32_t milliseconds);
  int32_t durationMilliseconds() const;
  int32_t positionMilliseconds() const;
  // The pictures' own size; 0 x 0 without video.
  void videoSize(int32_t& width, int32_t& height) const;
  bool hasAudio() const { return playback_ && playback_->hasAudio(); }
  bool hasVideo() const { return playback_ && playback_->hasVideo(); }

  // Ask the host, through its QuorlanePlayerWindow, to switch full screen or fit the picture. False
  // without video, without a window (fit) or without a host that takes the requests.
  bool toggleFullScreen();
  bool fitWindow();
  // The forwarded window message: takes a QuorlanePlayerWindow (quorlane/player_window.h).
  intptr_t notifyOwnerMessage(const QuorlanePreviewSink* window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam);

  // True while this player's progress timer is the one that reports.
  bool current() const { return timer_.current(); }

 private:
  std::unique_ptr<Playback> playback_;
  ProgressTimer timer_;
  bool windowGiven_ = false;
  bool fullScreen_ = false;
  int32_t volume_ = 0;
  std::optional<QuorlanePlayerWindow> host_;
};

}  // namespace quorlane
