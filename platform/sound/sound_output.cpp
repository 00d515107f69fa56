#include "platform/sound/sound_output.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace quorlane::platform {
namespace {

// SDL's subsystems count their users, but their start and end are not safe to run on two threads
// at once.
std::mutex& sdlAudioMutex() {
  static std::mutex mutex;
  return mutex;
}

constexpr int kQueueMilliseconds = 500;

// SDL's audio calls, from the library loaded when sound is first played: conversions, which play
// none, start without loading it.
struct SdlAudio {
  decltype(&SDL_SetHint) setHint = nullptr;
  decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
  decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
};

// All of the calls, or none when the library or one of them is missing. The library stays loaded.
std::optional<SdlAudio> loadSdlAudio() {
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  SdlAudio calls;
  auto take = [library](auto& call, const char* name) {
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
    return call != nullptr;
  };
  const bool complete = take(calls.setHint, "SDL_SetHint") && take(calls.initSubSystem, "SDL_InitSubSystem") &&
                        take(calls.quitSubSystem, "SDL_QuitSubSystem") &&
                        take(calls.openAudioDevice, "SDL_OpenAudioDevice") &&
                        take(calls.closeAudioDevice, "SDL_CloseAudioDevice") &&
                        take(calls.pauseAudioDevice, "SDL_PauseAudioDevice");
  if (!complete) return std::nullopt;
  return calls;
}

const SdlAudio* sdlAudio() {
  static const std::optional<SdlAudio> audio = loadSdlAudio();
  return audio ? &*audio : nullptr;
}

}  // namespace

struct SoundOutput::State {
  SDL_AudioDeviceID device = 0;
  int32_t rate = 0;
  int32_t channels = 0;
  mutable std::mutex mutex;  // the queue, shared with the device's thread
  std::vector<int16_t> queue;  // ring of sample values
  size_t head = 0;             // next value to play
  size_t count = 0;            // values queued
  int64_t played = 0;          // sample frames handed to the device
  std::atomic<float> gain{1.0f};

  static void fill(void* self, Uint8* stream, int length);
};

// Runs on the device's thread: hands queued samples over, silence where the queue runs dry.
void SoundOutput::State::fill(void* self, Uint8* stream, int length) {
  State& s = *static_cast<State*>(self);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const size_t wanted = static_cast<size_t>(length) / sizeof(int16_t);
  const float gain = s.gain.load(std::memory_order_relaxed);
  std::lock_guard lock(s.mutex);
  const size_t available = std::min(wanted, s.count);
  for (size_t i = 0; i < available; ++i) {
    const float scaled = s.queue[s.head] * gain;
    out[i] = static_cast<int16_t>(std::clamp(std::lround(scaled), -32768L, 32767L));
    s.head = s.head + 1 == s.queue.size() ? 0 : s.head + 1;
  }
  std::fill(out + available, out + wanted, int16_t{0});
  s.count -= available;
  s.played += static_cast<int64_t>(available / static_cast<size_t>(s.channels));
}

SoundOutput::SoundOutput(std::unique_ptr<State> state) : state_(std::move(state)) {}

SoundOutput::~SoundOutput() {
  std::lock_guard lock(sdlAudioMutex());
  const SdlAudio& sdl = *sdlAudio();  // loaded: the output was opened
  sdl.closeAudioDevice(state_->device);
  sdl.quitSubSystem(SDL_INIT_AUDIO);
}

std::unique_ptr<SoundOutput> SoundOutput::open(int32_t rate, int32_t channels) {
  if (rate <= 0 || channels <= 0 || channels > 8) return nullptr;
  const SdlAudio* audio = sdlAudio();
  if (audio == nullptr) return nullptr;
  const SdlAudio& sdl = *audio;
  auto state = std::make_unique<State>();
  std::lock_guard lock(sdlAudioMutex());
  sdl.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (sdl.initSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  SDL_AudioSpec wanted{};
  wanted.freq = rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<Uint8>(channels);
  wanted.samples = 1024;
  wanted.callback = State::fill;
  wanted.userdata = state.get();
  SDL_AudioSpec obtained{};
  // The device may choose its own rate (the caller resamples to it); SDL mixes the channels to the
  // device's own layout.
  state->device = sdl.openAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (state->device == 0 || obtained.channels == 0 || obtained.freq <= 0) {
    if (state->device != 0) sdl.closeAudioDevice(state->device);
    sdl.quitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  state->rate = obtained.freq;
  state->channels = obtained.channels;
  state->queue.resize(static_cast<size_t>(state->rate) * state->channels * kQueueMilliseconds / 1000);
  return std::unique_ptr<SoundOutput>(new SoundOutput(std::move(state)));
}

int32_t SoundOutput::rate() const { return state_->rate; }
int32_t SoundOutput::channels() const { return state_->channels; }

size_t SoundOutput::write(const int16_t* samples, size_t frames) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  const size_t channels = static_cast<size_t>(s.channels);
  const size_t taken = std::min(frames, (s.queue.size() - s.count) / channels);
  size_t tail = (s.head + s.count) % s.queue.size();
  for (size_t i = 0; i < taken * channels; ++i) {
    s.queue[tail] = samples[i];
    tail = tail + 1 == s.queue.size() ? 0 : tail + 1;
  }
  s.count += taken * channels;
  return taken;
}

size_t SoundOutput::queuedFrames() const {
  std::lock_guard lock(state_->mutex);
  return state_->count / static_cast<size_t>(state_->channels);
}

int64_t SoundOutput::playedFrames() const {
  std::lock_guard lock(state_->mutex);
  return state_->played;
}

void SoundOutput::flush() {
  std::lock_guard lock(state_->mutex);
  state_->count = 0;
  state_->played = 0;
}

void SoundOutput::setPaused(bool paused) { sdlAudio()->pauseAudioDevice(state_->device, paused ? 1 : 0); }

void SoundOutput::setGain(double gain) { state_->gain.store(static_cast<float>(std::max(0.0, gain))); }

}  // namespace quorlane::platform
