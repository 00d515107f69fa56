#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace quorlane {

// The second way to the audio samples: the engine's own AVI reader, through its AviAudioFallback
// adaptor over the file's first audio stream. Used when the AVI service fails to read them.
class AudioFallback {
 public:
  // nullptr when the reader cannot open the file (its errors are swallowed here) or the adaptor
  // cannot be initialised.
  static std::unique_ptr<AudioFallback> open(const std::string& path);
  virtual ~AudioFallback() = default;
  // Reads samples like the AVI service does; 0 on success.
  virtual int32_t read(int32_t first, int32_t count, void* destination, int32_t destinationSize, int32_t* bytesRead,
                       int32_t* samplesRead) = 0;
};

}  // namespace quorlane
