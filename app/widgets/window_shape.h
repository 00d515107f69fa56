#pragma once
// Shapes of skinned windows, from pictures whose transparent colour marks what is not window.
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRegion>

#include "app/widgets/image_list.h"

class QWidget;

namespace quorlane::app {

// The window region of picture: per row the first and the last pixel not of colour key (a row
// without one repeats the previous row's ends); the polygon through the left ends top to bottom
// and the right ends bottom to top bounds the region, and every key pixel between a row's ends is
// cut out. The polygon's corners lie on pixel edges, so the region holds exactly the end pixels
// and everything between them that is not of colour key.
QRegion windowShape(const QImage& picture, QRgb key = kSkinTransparent);

// Moves window while the left mouse button drags across handle (the window's picture), by the
// distance the mouse moved; dragged tells companions (windows that travel along) the distance.
class WindowDrag : public QObject {
  Q_OBJECT

 public:
  WindowDrag(QWidget* handle, QWidget* window);

 signals:
  void dragged(QPoint distance);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  QPoint last_;
  bool dragging_ = false;
};

}  // namespace quorlane::app
