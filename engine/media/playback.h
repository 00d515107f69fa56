#pragma once
// One opened media file being played: its picture and sound decoders, the sound device and the
// clock. A thread of its own shows each picture at its time and keeps the sound device fed; it
// lives as long as the object and idles while playback holds.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/playback_clock.h"
#include "engine/media/progress_timer.h"
#include "engine/source/preview_output.h"
#include "platform/mediastream/audio_sample_reader.h"
#include "platform/mediastream/video_frame_reader.h"
#include "platform/sound/sound_output.h"

namespace quorlane {

class Playback final : public ProgressSource {
 public:
  // Nothing when the file holds neither video nor sound that decodes. Without a sound device the
  // sound is not played, and playback runs against the clock all the same. Opens holding at 0.
  static std::unique_ptr<Playback> open(const std::string& path);
  ~Playback() override;
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  bool hasVideo() const { return video_ != nullptr; }
  bool hasAudio() const { return hasAudio_; }
  bool seekable() const { return seekable_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int64_t duration() const { return duration_; }  // 100-ns units, 0 when unknown

  // Where the pictures go (none: they are decoded and not shown).
  void setWindow(const QuorlanePreviewSink* window);
  void run();
  // Returns once no picture is being shown any more.
  void hold();
  // Holds at the beginning without showing a picture.
  void rewind();
  // Moves to the time (100-ns units, limited to the media); while holding, the picture there is
  // shown at once.
  void seek(int64_t time);
  void setGain(double gain);

  // ProgressSource
  std::optional<PlaybackEvent> nextEvent() override;
  void restartFromBeginning() override { seek(0); }
  int64_t position() const override;
  int64_t stopPosition() const override { return duration_; }

 private:
  Playback() = default;
  void loop();
  void holdLocked();
  void showDuePicture(std::unique_lock<std::mutex>& lock, int64_t now);
  bool decodePicture();
  void present(std::unique_lock<std::mutex>& lock);
  void feedSound(int64_t now);
  void restartSound(int64_t time);
  void noticeEnd(int64_t now);
  void moveTo(int64_t time, bool showPicture, std::unique_lock<std::mutex>& lock);

  // Fixed after open.
  std::unique_ptr<platform::mediastream::VideoFrameReader> video_;
  std::unique_ptr<platform::mediastream::AudioSampleReader> audio_;  // only with a sound device
  std::unique_ptr<platform::SoundOutput> sound_;
  bool hasAudio_ = false;
  bool seekable_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t duration_ = 0;
  int64_t videoStart_ = 0;
  int64_t timePerFrame_ = 0;
  PlaybackClock clock_;

  std::mutex mutex_;  // everything below but the shown picture and the window
  std::condition_variable wake_;
  bool quit_ = false;
  std::vector<uint8_t> picture_;  // the next picture, bottom row first
  int64_t pictureTime_ = 0;
  bool picturePending_ = false;
  int passedOver_ = 0;  // late pictures passed over in a row
  bool videoEnded_ = false;
  bool videoFailed_ = false;
  std::vector<int16_t> samples_;
  int64_t soundStart_ = 0;  // media time of the first sample played since the sound restarted
  bool soundEnded_ = false;
  bool ended_ = false;
  std::deque<PlaybackEvent> events_;

  std::mutex presentMutex_;  // taken while holding mutex_, never the other way round
  std::vector<uint8_t> shown_;
  PreviewOutput window_;

  std::thread thread_;  // last: starts when everything else exists
};

}  // namespace quorlane
