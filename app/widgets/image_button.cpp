/*
 * Draws the image of its image list that matches the button's current state, tracking hover
 * through enter and leave events. It takes clicks only on the opaque pixels of the image drawn
 * now, so the button's clickable shape follows its skin.
 */
#include "app/widgets/image_button.h"

#include <QPainter>

namespace quorlane::app {

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

void ImageButton::setImageList(const ImageList* images) {
  images_ = images;
  // A list with an empty size leaves the button's current size unchanged.
  if (images_ != nullptr && !images_->size().isEmpty()) resize(images_->size());
  update();
}

ImageButton::State ImageButton::state() const {
  // The states are checked in order of precedence: disabled over pressed, and pressed over hover.
  if (!isEnabled()) return Disabled;
  if (isDown()) return Pressed;
  if (hovered_) return Hover;
  return Normal;
}

QSize ImageButton::sizeHint() const { return images_ != nullptr ? images_->size() : QSize(); }

const QImage* ImageButton::currentImage() const {
  if (images_ == nullptr || images_->count() == 0) return nullptr;
  // A list shorter than the state index falls back to image 0; e.g. with two images, Pressed (2)
  // draws image 0.
  const int index = state() < images_->count() ? state() : Normal;
  return &images_->image(index);
}

void ImageButton::paintEvent(QPaintEvent*) {
  const QImage* image = currentImage();
  if (image == nullptr) return;
  QPainter painter(this);
  painter.drawImage(0, 0, *image);
}

bool ImageButton::hitButton(const QPoint& position) const {
  const QImage* image = currentImage();
  if (image == nullptr) return false;
  // Pixels with zero alpha, such as key-colour pixels cleared by ImageList, do not count as hits.
  return image->valid(position) && qAlpha(image->pixel(position)) != 0;
}

void ImageButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace quorlane::app
