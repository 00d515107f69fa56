#pragma once
// The conversion dialog's pictures of each skin: its 320 x 124 face and its button image sets.
#include <QImage>

namespace quorlane::skins {

struct ConvertArt {
  QImage face;   // keyed, 320 x 124
  QImage info;   // four states each
  QImage start;
  QImage stop;
  QImage close;
};

// The dialog in the looks of skin 0 (midnight glass) and skin 1 (ember plate).
ConvertArt midnightConvertArt();
ConvertArt emberConvertArt();

// Writes the art into a skin folder as convert.bmp, convert_info.bmp, convert_start.bmp,
// convert_stop.bmp and convert_close.bmp.
bool writeConvertArt(const QString& folder, const ConvertArt& art);

}  // namespace quorlane::skins
