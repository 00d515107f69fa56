/*
 * Maps skin numbers to "SKIN<n>" folders under the program folder and builds the paths of a skin's
 * files. A skin exists when its folder is a directory. Counting and stepping walk the numbers from
 * 0 and stop at the first gap, so with SKIN0, SKIN1 and SKIN3 present the count is 2 and SKIN3 is
 * never reached. Button placements are parsed from the ini's "Controls" entries.
 */
#include "app/mainwindow/skin_files.h"

#include <cctype>
#include <filesystem>

#include "app/settings/ini_file.h"

namespace quorlane::app {
namespace {

// The integer of text's leading decimal digits (after blanks); none give 0. Saturates instead of
// overflowing.
int leadingDigits(const std::string& text, size_t from = 0) {
  size_t i = from;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Capping the value at 1e9 on every digit keeps value * 10 + 9 within long long and the final
    // cast within int. A sign is not read, so "-3" gives 0, and " 12px" gives 12.
    value = std::min<long long>(value * 10 + (text[i] - '0'), 1'000'000'000);
  }
  return static_cast<int>(value);
}

}  // namespace

std::string skinFolder(const std::string& programFolder, int index) {
  return (std::filesystem::path(programFolder) / ("SKIN" + std::to_string(index))).string();
}

bool skinExists(const std::string& programFolder, int index) {
  std::error_code error;
  // The error_code overload makes a failed check count as "no skin" instead of throwing; a
  // negative index is rejected before the disk is touched.
  return index >= 0 && std::filesystem::is_directory(skinFolder(programFolder, index), error);
}

int skinCount(const std::string& programFolder) {
  int count = 0;
  while (skinExists(programFolder, count)) ++count;
  return count;
}

int nextSkin(const std::string& programFolder, int current) {
  // Example: with SKIN0 to SKIN2 present, nextSkin(1) is 2 and nextSkin(2) wraps to 0.
  return skinExists(programFolder, current + 1) ? current + 1 : 0;
}

std::string facePath(const std::string& folder) { return folder + "/face.bmp"; }
std::string skinIniPath(const std::string& folder) { return folder + "/skin.ini"; }
std::string buttonBitmapPath(const std::string& folder, int button) {
  // Button 11 reads "ctrl12.bmp"; every other number n reads "ctrl<n>.bmp".
  return folder + "/ctrl" + std::to_string(button == 11 ? 12 : button) + ".bmp";
}

std::vector<ButtonPlacement> readButtonPlacements(const std::string& skinIni) {
  std::vector<ButtonPlacement> placements;
  for (const IniFile::Entry& entry : IniFile::load(skinIni).entries("Controls")) {
    const size_t comma = entry.value.find(',');
    // Example: the entry "3=40, 25" gives button 3, left 40, and top 25, read from just after the
    // comma with the blank skipped; "3=40" has no comma and gives top 0.
    placements.push_back({leadingDigits(entry.key), leadingDigits(entry.value),
                          comma == std::string::npos ? 0 : leadingDigits(entry.value, comma + 1)});
  }
  return placements;
}

}  // namespace quorlane::app
