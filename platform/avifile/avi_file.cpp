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

}  // namespace quorlane::platform
