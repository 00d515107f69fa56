/*
 * Reads and writes the program's settings in kConfigFile through the Settings class. read opens
 * one Settings and takes each key, falling back to the value in a default-constructed
 * ProgramSettings, except the skin index, which falls back to "0". Each writer opens a fresh
 * Settings for the file, writes one key and returns that write's result.
 */
#include "app/settings/program_settings.h"

#include <cstdlib>

namespace quorlane::app {
namespace {

// The leading decimal digits of text (after an optional sign); none give 0.
int leadingInteger(const std::string& text) { return std::atoi(text.c_str()); }

bool readFlag(Settings& settings, const char* key, bool defaultValue) {
  // The default is passed as "1" or "0", so a missing key keeps the default. Any non-zero leading
  // integer is on, so "5" is true and "yes" is false.
  return leadingInteger(settings.readString(key, defaultValue ? "1" : "0")) != 0;
}

bool writeValue(const SettingsFolders& folders, const char* key, const std::string& value) {
  Settings settings(folders, kConfigFile);
  return settings.writeString(key, value);
}

}  // namespace

ProgramSettings ProgramSettings::read(const SettingsFolders& folders) {
  ProgramSettings values;
  Settings settings(folders, kConfigFile);
  // The index is not range-checked here; a value with no digits gives skin 0.
  values.skinIndex = leadingInteger(settings.readString(kSkinIndexKey, "0"));
  values.fitToDisc = readFlag(settings, kFitToDiscKey, values.fitToDisc);
  values.highQuality = readFlag(settings, kHighQualityKey, values.highQuality);
  values.homePage = settings.readString(kHomePageKey, values.homePage);
  values.componentInfo = settings.readString(kComponentInfoKey, values.componentInfo);
  values.support = settings.readString(kSupportKey, values.support);
  values.quickTimeDownload = settings.readString(kQuickTimeDownloadKey, values.quickTimeDownload);
  return values;
}

bool writeSkinIndex(const SettingsFolders& folders, int index) {
  // Example: index 3 is stored as the text "3".
  return writeValue(folders, kSkinIndexKey, std::to_string(index));
}

bool writeFitToDisc(const SettingsFolders& folders, bool on) { return writeValue(folders, kFitToDiscKey, on ? "1" : "0"); }

bool writeHighQuality(const SettingsFolders& folders, bool on) {
  return writeValue(folders, kHighQualityKey, on ? "1" : "0");
}

}  // namespace quorlane::app
