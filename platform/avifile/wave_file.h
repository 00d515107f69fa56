#pragma once
// A WAVE file served as an AVI file with one audio stream.
#include <memory>
#include <string>

#include "platform/avifile/avi_file.h"

namespace quorlane::platform {

// nullptr when the file is not a readable WAVE file ("fmt " with a block alignment, then "data").
std::unique_ptr<AviFile> openWaveFile(const std::string& path);

}  // namespace quorlane::platform
