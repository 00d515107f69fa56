#pragma once
// What this machine's media libraries offer for QuickTime and Flash files, and whether one file is
// such a file that can be converted.
#include <cstdint>
#include <string>

namespace quorlane::pellucor {

// PELLUCOR_STATUS_READY, _MISSING or _INCOMPLETE for the libraries this process links.
int32_t quickTimeStatus();

// True for a QuickTime MOV/MP4 file, or an SWF file, that holds a video or audio stream with a
// decoder. SWF files with vector animation only hold no such stream and are refused.
bool isConvertibleQuickTimeFile(const std::string& path);

}  // namespace quorlane::pellucor
