#pragma once
// A list of equally sized images cut from bitmaps, as the skinned buttons use them: one image per
// button state. Pixels of the transparent colour become fully transparent.
#include <QImage>
#include <QSize>
#include <QVector>

namespace quorlane::app {

// The colour that marks the transparent parts of every skin picture.
inline constexpr QRgb kSkinTransparent = 0xFF00FF;

// picture with every pixel of colour key made fully transparent (ARGB32).
QImage keyedTransparent(const QImage& picture, QRgb key = kSkinTransparent);

class ImageList {
 public:
  void clear() { images_.clear(); }
  void setSize(QSize size) { size_ = size; }
  QSize size() const { return size_; }

  // Cuts bitmap into pieces of the list's size, left to right, and appends them; a remainder
  // narrower than one piece is dropped.
  void add(const QImage& bitmap, QRgb transparent = kSkinTransparent);

  int count() const { return static_cast<int>(images_.size()); }
  const QImage& image(int index) const { return images_.at(index); }

 private:
  QSize size_;
  QVector<QImage> images_;
};

}  // namespace quorlane::app
