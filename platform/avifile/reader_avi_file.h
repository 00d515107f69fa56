#pragma once
// The AVI file service over the engine's own AVI reader.
#include <memory>
#include <string>

#include "platform/avifile/avi_file.h"

namespace quorlane::platform {

// nullptr when the reader refuses the file.
std::unique_ptr<AviFile> openReaderAviFile(const std::string& path);

}  // namespace quorlane::platform
