#include "engine/media/playback.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/mediastream/media_source_info.h"

namespace quorlane {
namespace {

using platform::mediastream::AudioSampleReader;
using platform::mediastream::VideoFrameReader;

constexpr int64_t kUnitsPerSecond = 10'000'000;  // 100-ns units
constexpr int64_t kUnitsPerMillisecond = 10'000;
// The sound device is kept this far ahead of what it plays.
constexpr int64_t kSoundAheadMilliseconds = 250;
// A sound device that runs this far off the clock is put back in step. Real devices drift by a
// few hundredths of a percent at most; the limit is wide so that a device held up for a moment (a
// busy machine) is not cut off, which would break the sound.
constexpr int64_t kSoundDriftLimit = 1000 * kUnitsPerMillisecond;
// Longest sleep of the thread while playing: the sound device needs feeding.
constexpr auto kLongestWait = std::chrono::milliseconds(20);
constexpr size_t kSoundBlockFrames = 1024;
constexpr int kMostPassedOver = 4;
constexpr int32_t kMostSoundChannels = 2;

}  // namespace

std::unique_ptr<Playback> Playback::open(const std::string& path) {
  const auto info = platform::mediastream::describeMediaFile(path);
  if (!info || (!info->video && !info->audio)) return nullptr;
  std::unique_ptr<Playback> playback(new Playback);
  Playback& p = *playback;
  p.seekable_ = info->seekable;
  p.duration_ = std::max<int64_t>(0, info->duration.value_or(0));
  if (info->video) {
    p.video_ = VideoFrameReader::open(path);
    if (!p.video_) return nullptr;
    p.width_ = p.video_->width();
    p.height_ = p.video_->height();
    p.videoStart_ = p.video_->startTime();
    p.timePerFrame_ = p.video_->timePerFrame();
    p.picture_.resize(static_cast<size_t>(p.width_) * p.height_ * 4);
    p.shown_.resize(p.picture_.size());
  }
  if (info->audio) {
    p.hasAudio_ = true;
    const int32_t channels = std::clamp(info->audio->channels, 1, kMostSoundChannels);
    p.sound_ = platform::SoundOutput::open(info->audio->samplesPerSecond, channels);
    if (p.sound_) p.audio_ = AudioSampleReader::open(path, p.sound_->rate(), p.sound_->channels());
    if (!p.audio_) p.sound_.reset();
    if (p.audio_) p.samples_.resize(kSoundBlockFrames * static_cast<size_t>(p.audio_->channels()));
  }
  std::unique_lock lock(p.mutex_);
  p.moveTo(0, false, lock);
  lock.unlock();
  p.thread_ = std::thread([&p] { p.loop(); });
  return playback;
}

Playback::~Playback() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Playback::setWindow(const QuorlanePreviewSink* window) {
  std::lock_guard lock(mutex_);
  std::lock_guard present(presentMutex_);
  window_.attach(window);
}

void Playback::run() {
  std::lock_guard lock(mutex_);
  clock_.start();
  if (sound_) sound_->setPaused(false);
  wake_.notify_all();
}

void Playback::hold() {
  std::lock_guard lock(mutex_);
  holdLocked();
}

void Playback::rewind() {
  std::unique_lock lock(mutex_);
  holdLocked();
  moveTo(0, false, lock);
}

// Called with mutex_ held; returns once the thread has finished showing a picture it had begun.
void Playback::holdLocked() {
  clock_.hold();
  if (sound_) sound_->setPaused(true);
  std::lock_guard present(presentMutex_);
}

void Playback::seek(int64_t time) {
  std::unique_lock lock(mutex_);
  moveTo(time, !clock_.running(), lock);
  wake_.notify_all();
}

void Playback::setGain(double gain) {
  if (sound_) sound_->setGain(gain);
}

std::optional<PlaybackEvent> Playback::nextEvent() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  const PlaybackEvent event = events_.front();
  events_.pop_front();
  return event;
}

int64_t Playback::position() const {
  const int64_t now = std::max<int64_t>(0, clock_.now());
  return duration_ > 0 ? std::min(now, duration_) : now;
}

// Called with mutex_ held.
void Playback::moveTo(int64_t time, bool showPicture, std::unique_lock<std::mutex>& lock) {
  time = std::max<int64_t>(0, duration_ > 0 ? std::min(time, duration_) : time);
  clock_.set(time);
  ended_ = false;
  if (video_) {
    picturePending_ = false;
    videoFailed_ = false;
    videoEnded_ = !video_->seekTo(std::max<int64_t>(0, time - videoStart_)) || !decodePicture();
  }
  restartSound(time);
  if (showPicture && picturePending_) present(lock);  // last: present() lets other callers in
}

// Called with mutex_ held: reads the next picture into picture_.
bool Playback::decodePicture() {
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(width_) * 4;
  if (!video_->readNextFrame(picture_.data() + (height_ - 1) * rowBytes, -rowBytes)) {
    videoFailed_ = video_->failed();
    return false;
  }
  pictureTime_ = videoStart_ + video_->presentationTime();
  picturePending_ = true;
  return true;
}

// Called with mutex_ held; shows the pending picture with mutex_ released, so that a host's window
// may take its time without holding the player up.
void Playback::present(std::unique_lock<std::mutex>& lock) {
  std::unique_lock present(presentMutex_);
  shown_.swap(picture_);
  picturePending_ = false;
  lock.unlock();
  window_.show(shown_.data(), width_, height_);
  present.unlock();
  lock.lock();
}

void Playback::loop() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!clock_.running()) {
      wake_.wait(lock);
      continue;
    }
    int64_t now = clock_.now();
    showDuePicture(lock, now);
    if (quit_) break;
    now = clock_.now();
    feedSound(now);
    noticeEnd(now);
    auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kLongestWait);
    if (picturePending_ && clock_.running()) {
      const auto untilPicture = std::chrono::nanoseconds(std::max<int64_t>(0, pictureTime_ - now) * 100);
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::steady_clock::duration>(untilPicture));
    }
    if (wait.count() > 0) wake_.wait_for(lock, wait);
  }
}

// Called with mutex_ held. A picture whose successor is due as well is passed over, so that slow
// decoding does not put the pictures behind the sound; a few in a row at most, so that pictures
// are still shown on a machine too slow to keep up.
void Playback::showDuePicture(std::unique_lock<std::mutex>& lock, int64_t now) {
  if (!video_ || videoEnded_) return;
  if (!picturePending_ && !decodePicture()) {
    videoEnded_ = true;
    return;
  }
  if (pictureTime_ > now) return;
  const bool successorDue = timePerFrame_ > 0 && pictureTime_ + timePerFrame_ <= now;
  if (successorDue && passedOver_ < kMostPassedOver) {
    picturePending_ = false;
    ++passedOver_;
  } else {
    passedOver_ = 0;
    present(lock);
  }
}

// Called with mutex_ held.
void Playback::feedSound(int64_t now) {
  if (!audio_ || soundEnded_) return;
  const int64_t rate = sound_->rate();
  const int64_t playedTime = soundStart_ + sound_->playedFrames() * kUnitsPerSecond / rate;
  if (std::llabs(playedTime - now) > kSoundDriftLimit) restartSound(now);
  const size_t ahead = static_cast<size_t>(rate * kSoundAheadMilliseconds / 1000);
  while (!soundEnded_ && sound_->queuedFrames() < ahead) {
    const size_t frames = audio_->read(samples_.data(), kSoundBlockFrames);
    if (frames == 0) soundEnded_ = true;
    sound_->write(samples_.data(), frames);
  }
}

// Called with mutex_ held: the sound goes on from the given media time.
void Playback::restartSound(int64_t time) {
  if (!audio_) return;
  sound_->flush();
  soundStart_ = time;
  soundEnded_ = !audio_->seekTo(time);
}

// Called with mutex_ held.
void Playback::noticeEnd(int64_t now) {
  if (ended_) return;
  if (videoFailed_) {
    ended_ = true;
    events_.push_back(PlaybackEvent::ErrorAbort);
    return;
  }
  const bool picturesDone = !video_ || (videoEnded_ && !picturePending_);
  const bool soundDone = !audio_ || soundEnded_;
  // Of a media whose length is unknown, the end of a decoded stream tells.
  const bool timeDone = duration_ > 0 ? now >= duration_ : video_ || audio_;
  if (picturesDone && soundDone && timeDone) {
    ended_ = true;
    events_.push_back(PlaybackEvent::Complete);
  }
}

}  // namespace quorlane
