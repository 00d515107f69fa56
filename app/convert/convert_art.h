#pragma once
// The conversion dialog's pictures in a skin folder: the dialog's face and the image sets of its
// skinned buttons (four states side by side, magenta transparent, as the main window's buttons).
#include <QImage>
#include <QString>

#include "app/widgets/image_list.h"

namespace quorlane::app {

inline constexpr int kConvertWidth = 320;
inline constexpr int kConvertHeight = 124;

struct ConvertArt {
  QImage face;  // kConvertWidth x kConvertHeight; a plain face when the skin has none
  ImageList info;
  ImageList convert;
  ImageList cancel;
  ImageList close;
};

// Loads "convert.bmp", "convert_info.bmp", "convert_start.bmp", "convert_stop.bmp" and
// "convert_close.bmp" from skinFolder; a missing button picture leaves its list empty.
void loadConvertArt(const QString& skinFolder, ConvertArt& art);

}  // namespace quorlane::app
