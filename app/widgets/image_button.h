#pragma once
// The skinned image button: draws one image of its image list per state (0 normal, 1 under the
// mouse, 2 pressed, 3 disabled; a missing state image falls back to the normal one) and takes
// clicks only on its opaque pixels.
#include <QAbstractButton>

#include "app/widgets/image_list.h"

namespace quorlane::app {

class ImageButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

  explicit ImageButton(QWidget* parent = nullptr);

  // The list is not owned; the button repaints and takes its size from it.
  void setImageList(const ImageList* images);
  const ImageList* imageList() const { return images_; }
  // The state drawn now.
  State state() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& position) const override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const QImage* currentImage() const;

  const ImageList* images_ = nullptr;
  bool hovered_ = false;
};

}  // namespace quorlane::app
