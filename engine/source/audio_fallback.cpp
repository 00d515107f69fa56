#include "engine/source/audio_fallback.h"

#include <exception>

#include "engine/source/AVILib/AVIReadHandler.h"
#include "engine/source/AVILib/AviAudioFallback.h"

namespace quorlane {
namespace {

// Owns the reader and the adaptor that borrows it; the adaptor goes first.
class ReaderAudioFallback final : public AudioFallback {
 public:
  explicit ReaderAudioFallback(avilib::AviReaderPtr reader) : reader_(std::move(reader)), adaptor_(*reader_) {}
  bool init() { return adaptor_.init(); }
  int32_t read(int32_t first, int32_t count, void* destination, int32_t destinationSize, int32_t* bytesRead,
               int32_t* samplesRead) override {
    return adaptor_.read(first, count, destination, destinationSize, bytesRead, samplesRead);
  }

 private:
  avilib::AviReaderPtr reader_;
  avilib::AviAudioFallback adaptor_;
};

}  // namespace

std::unique_ptr<AudioFallback> AudioFallback::open(const std::string& path) {
  avilib::AviReaderPtr reader;
  try {
    reader.reset(avilib::AVIReadHandler::open(path));
  } catch (const std::exception&) {
    return nullptr;  // a file the reader cannot parse simply has no fallback
  }
  if (!reader) return nullptr;
  auto fallback = std::make_unique<ReaderAudioFallback>(std::move(reader));
  if (!fallback->init()) return nullptr;
  return fallback;
}

}  // namespace quorlane
