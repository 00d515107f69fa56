#pragma once
// Skin folders beside the program: "SKIN0", "SKIN1", ... numbered without gaps from 0, each with
// "face.bmp", "skin.ini" (section "Controls": button = left,top) and "ctrl<n>.bmp" per button.
#include <string>
#include <vector>

namespace quorlane::app {

std::string skinFolder(const std::string& programFolder, int index);
bool skinExists(const std::string& programFolder, int index);
// Skins 0, 1, ... up to the first missing folder.
int skinCount(const std::string& programFolder);
// The skin after current, or 0 after the last one.
int nextSkin(const std::string& programFolder, int current);

std::string facePath(const std::string& folder);
std::string skinIniPath(const std::string& folder);
// The button images of button n: "ctrl<n>.bmp", for button 11 the file of number 12.
std::string buttonBitmapPath(const std::string& folder, int button);

struct ButtonPlacement {
  int button = 0;
  int left = 0;
  int top = 0;
};

// The lines of the "Controls" section of a skin.ini, in file order; each part is read as a
// decimal integer from its leading digits, no digits giving 0.
std::vector<ButtonPlacement> readButtonPlacements(const std::string& skinIni);

}  // namespace quorlane::app
