#include "cli/transcode_job.h"

#include <strings.h>

#include "pellucor/pellucor.h"

namespace quorlane::cli {

std::string proposedAviOutput(const std::string& input) { return input + ".avi"; }

bool hasExtension(const std::string& path, std::initializer_list<const char*> upperCaseExtensions) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string extension = path.substr(dot);
  for (const char* wanted : upperCaseExtensions) {
    if (strcasecmp(extension.c_str(), wanted) == 0) return true;
  }
  return false;
}

bool goesToPellucor(const std::string& input) { return hasExtension(input, {".MOV", ".MP4", ".SWF"}); }
bool refusedByDivx(const std::string& input) { return hasExtension(input, {".MOV", ".SWF"}); }

std::string pellucorOutcomeText(int32_t outcome) {
  switch (outcome) {
    case PELLUCOR_OUTCOME_DONE:
      return {};
    case PELLUCOR_OUTCOME_MISSING:
      return "This file needs FFmpeg's MOV/MP4 demuxer and its H.264, MPEG-4 and AAC decoders.\n"
             "Please install the FFmpeg libraries with them.";
    case PELLUCOR_OUTCOME_INCOMPLETE:
      return "Minimum installation of QuickTime find. \nTarvex Video Convert need at least <Recommended> install of "
             "QuickTime.\nPlease install QuickTime again with <Recommended> or <Full> install type.";
    case PELLUCOR_OUTCOME_CONVERT_ERROR:
      return "Convert error!";
    case PELLUCOR_OUTCOME_OPEN_INPUT:
    case PELLUCOR_OUTCOME_OPEN_OUTPUT:
      return "Open the MOV file failed!";
    default:
      return "Initialize error!";
  }
}

}  // namespace quorlane::cli
