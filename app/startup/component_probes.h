#pragma once
// What the conversions need beyond the program and its libraries, probed at start-up. A missing
// component never stops the program; the dialog names what is missing.
#include <cstdint>

#include "client/pellucor_binding.h"

namespace quorlane::app {

// A four-part version as two 32-bit halves: (major << 16 | minor, build << 16 | revision).
struct FileVersion {
  uint32_t mostSignificant = 0;
  uint32_t leastSignificant = 0;
};

// True when version is minimum or later: a larger most significant half, or the same one with a
// least significant half at least as large.
bool meetsVersion(FileVersion version, FileVersion minimum);

struct ComponentStatus {
  bool mediaLibrariesMissing = false;    // FFmpeg's libraries too old, or AVI decoders missing
  bool windowsMediaMissing = false;      // WMV/WMA decoders or the ASF demuxer missing
  bool quickTimeMissing = false;         // Pellucor reports QuickTime support missing

  bool anyMissing() const { return mediaLibrariesMissing || windowsMediaMissing || quickTimeMissing; }
};

// The versions of the media libraries the program runs with, as FileVersions.
FileVersion avcodecVersion();
FileVersion avformatVersion();

// The oldest media libraries the conversions are built for (FFmpeg 5.1).
inline constexpr FileVersion kMinimumAvcodec{(59u << 16) | 37u, 100u << 16};
inline constexpr FileVersion kMinimumAvformat{(59u << 16) | 27u, 100u << 16};

// The media libraries are recent enough and hold the AVI demuxer and the usual AVI decoders.
bool hasMediaLibraries();
// The Windows Media decoders (WMV 7/8/9, WMA 1/2) and the ASF demuxer are present.
bool hasWindowsMediaDecoders();
// Pellucor's QuickTime status (slot 7) is "missing", or it gives no object to ask.
bool quickTimeMissing(const client::PellucorLibrary& pellucor);

// All three probes.
ComponentStatus probeComponents(const client::PellucorLibrary& pellucor);

}  // namespace quorlane::app
