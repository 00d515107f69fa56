#include "platform/avifile/avi_file.h"

#include <fstream>

#include "platform/avifile/reader_avi_file.h"
#include "platform/avifile/wave_file.h"

namespace quorlane::platform {

std::unique_ptr<AviFile> AviFile::open(const std::string& path) {
  char form[12] = {};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    in.read(form, sizeof form);
  }
  if (std::string(form, 4) == "RIFF" && std::string(form + 8, 4) == "WAVE") return openWaveFile(path);
  return openReaderAviFile(path);
}

std::optional<std::vector<uint8_t>> readStreamFormat(AviStream& stream) {
  const int32_t position = stream.start();
  int32_t size = 0;
  if (stream.formatSize(position, size) != kAviOk || size < 0) return std::nullopt;
  std::vector<uint8_t> format(static_cast<size_t>(size), 0);
  if (stream.readFormat(position, format.data(), size) != kAviOk) return std::nullopt;
  return format;
}

}  // namespace quorlane::platform
