/*
 * Cuts each bitmap into images of the list's size after turning its key-colour pixels fully
 * transparent, for use as skinned button states.
 */
#include "app/widgets/image_list.h"

namespace quorlane::app {

QImage keyedTransparent(const QImage& picture, QRgb key) {
  QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Only the RGB part is compared, so the key matches whatever the pixel's alpha; a matching
      // pixel becomes 0, which is fully transparent black.
      if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF)) row[x] = 0;
    }
  }
  return image;
}

void ImageList::add(const QImage& bitmap, QRgb transparent) {
  // With no size set, or with a null bitmap, nothing is added.
  if (size_.isEmpty() || bitmap.isNull()) return;
  const QImage keyed = keyedTransparent(bitmap, transparent);
  // e.g. with a piece width of 20, a bitmap 70 pixels wide gives three images at x 0, 20 and 40,
  // and the last 10 columns are dropped.
  for (int x = 0; x + size_.width() <= keyed.width(); x += size_.width()) {
    images_.push_back(keyed.copy(x, 0, size_.width(), size_.height()));
  }
}

}  // namespace quorlane::app
