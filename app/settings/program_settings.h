#pragma once
// The program's own settings in "config.ini": the skin, the job options of the pop-up menu and
// the web addresses the program opens. Addresses may be relative: they are resolved against the
// program's folder, so the defaults name pages of the help file that ships beside the program.
#include <string>

#include "app/settings/settings_file.h"

namespace quorlane::app {

inline constexpr const char* kConfigFile = "config.ini";
inline constexpr const char* kHelpFile = "Quorlane.html";

inline constexpr const char* kSkinIndexKey = "Index";
inline constexpr const char* kFitToDiscKey = "FitToDisc";
inline constexpr const char* kHighQualityKey = "HighQuality";
inline constexpr const char* kHomePageKey = "HomePage";
inline constexpr const char* kComponentInfoKey = "ComponentInfo";
inline constexpr const char* kSupportKey = "Support";
inline constexpr const char* kQuickTimeDownloadKey = "QuickTimeDownload";

struct ProgramSettings {
  int skinIndex = 0;
  bool fitToDisc = true;
  bool highQuality = false;
  std::string homePage = "Quorlane.html";
  std::string componentInfo = "Quorlane.html#components";
  std::string support = "Quorlane.html#troubleshooting";
  std::string quickTimeDownload = "Quorlane.html#quicktime";

  // The settings of "config.ini" in folders; defaults for what is missing.
  static ProgramSettings read(const SettingsFolders& folders);
};

// Writers of the values the program changes; false when the file could not be written.
bool writeSkinIndex(const SettingsFolders& folders, int index);
bool writeFitToDisc(const SettingsFolders& folders, bool on);
bool writeHighQuality(const SettingsFolders& folders, bool on);

}  // namespace quorlane::app
