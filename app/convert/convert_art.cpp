/*
 * Loads the conversion dialog's face and button image strips from a skin folder, with a plain face
 * as fallback.
 */
#include "app/convert/convert_art.h"

namespace quorlane::app {
namespace {

void loadStates(const QString& path, ImageList& list) {
  // Clearing first means a missing or unreadable picture leaves an empty list, not the previous
  // skin's images.
  list.clear();
  const QImage bitmap(path);
  if (bitmap.isNull()) return;
  // Each strip holds four states side by side, so a 320-pixel-wide strip gives 80-pixel-wide
  // images.
  list.setSize(QSize(bitmap.width() / 4, bitmap.height()));
  list.add(bitmap);
}

}  // namespace

void loadConvertArt(const QString& skinFolder, ConvertArt& art) {
  const QString folder = skinFolder + QLatin1Char('/');
  art.face = QImage(folder + QStringLiteral("convert.bmp"));
  if (art.face.isNull()) {
    // Without a face picture, a solid face of the fixed dialog size keeps the window's size and
    // shape defined.
    art.face = QImage(kConvertWidth, kConvertHeight, QImage::Format_RGB32);
    art.face.fill(QColor(0xd4, 0xd0, 0xc8));
  }
  loadStates(folder + QStringLiteral("convert_info.bmp"), art.info);
  loadStates(folder + QStringLiteral("convert_start.bmp"), art.convert);
  loadStates(folder + QStringLiteral("convert_stop.bmp"), art.cancel);
  loadStates(folder + QStringLiteral("convert_close.bmp"), art.close);
}

}  // namespace quorlane::app
