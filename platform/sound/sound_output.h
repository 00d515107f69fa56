#pragma once
// The machine's sound device, through SDL2's audio: interleaved signed 16-bit samples are queued
// here and the device's own thread plays them, scaled by a gain.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorlane::platform {

class SoundOutput {
 public:
  // Opens the default device for the given channel count and about the given rate (it may choose
  // another: see rate()), paused. nullptr when no device opens: no sound driver, a server
  // without sound. SDL_AUDIODRIVER chooses the driver as usual ("disk" writes to
  // SDL_DISKAUDIOFILE).
  static std::unique_ptr<SoundOutput> open(int32_t rate, int32_t channels);
  // Closes the device; its thread has ended when this returns.
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  int32_t rate() const;
  int32_t channels() const;

  // Takes up to `frames` sample frames (channels() values each) into the queue; the number taken,
  // fewer when the queue is full.
  size_t write(const int16_t* samples, size_t frames);
  // Sample frames queued and not yet handed to the device.
  size_t queuedFrames() const;
  // Sample frames handed to the device since the last flush (or the opening).
  int64_t playedFrames() const;
  // Drops the queue and counts played frames from 0 again.
  void flush();

  void setPaused(bool paused);
  // Linear factor applied to every sample as it is played; 0 is silence.
  void setGain(double gain);

 private:
  struct State;
  explicit SoundOutput(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorlane::platform
