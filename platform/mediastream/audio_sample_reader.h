#pragma once
// Sequential decoding of a media file's primary audio stream, in any codec the media libraries
// decode, to interleaved signed 16-bit PCM at a chosen rate and channel count.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorlane::platform::mediastream {

// What the audio stream holds before conversion, for messages.
struct AudioSourceFormat {
  std::string codec;       // "AC-3", "AAC", "PCM", ...
  int32_t channels = 0;
  int32_t sampleRate = 0;

  // "mono", "stereo", "5.1", "7.1" or "N-channel".
  std::string channelText() const;
  // "5.1 AC-3 sound at 48 kHz".
  std::string describe() const;
};

class AudioSampleReader {
 public:
  // nullptr when the file has no audio stream that can be decoded, or the request is not a
  // positive rate and one or two channels. More channels are mixed down with the usual weights
  // (centre and surrounds at -3 dB, the low-frequency channel left out, no attenuation of the
  // front pair); mono goes to both channels at its own level.
  static std::unique_ptr<AudioSampleReader> open(const std::string& path, int32_t sampleRate, int32_t channels);
  ~AudioSampleReader();
  AudioSampleReader(const AudioSampleReader&) = delete;
  AudioSampleReader& operator=(const AudioSampleReader&) = delete;

  int32_t sampleRate() const;
  int32_t channels() const;
  const AudioSourceFormat& source() const;
  // When the stream's first sample is heard, from the start of the file (100-ns units; 0 when unknown).
  int64_t startTime() const;
  // The stream's running time (100-ns units), when the file tells it.
  std::optional<int64_t> duration() const;

  // Delivers up to `frames` sample frames (channels() interleaved values each); the number
  // delivered, fewer only at the end of the stream.
  size_t read(int16_t* samples, size_t frames);

  // Moves to the given time (100-ns units, from the start of the file) so that read continues there.
  bool seekTo(int64_t time);

 private:
  struct State;
  explicit AudioSampleReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorlane::platform::mediastream
