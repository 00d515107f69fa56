/*
 * Builds a window mask from a picture with a key colour. For each row it finds the first and last
 * pixel that is not the key colour, joins these ends into a staircase outline, and removes the
 * key-coloured runs between them, so key pixels inside the shape become holes. WindowDrag filters
 * a handle widget's mouse events, moves another window by each drag step and emits that step.
 */
#include "app/widgets/window_shape.h"

#include <QMouseEvent>
#include <QPolygon>
#include <QVector>
#include <QWidget>

namespace quorlane::app {
namespace {

struct RowEnds {
  int left = 0;
  int right = -1;  // inclusive; right < left: an empty row
};

QVector<RowEnds> rowEnds(const QImage& picture, QRgb key) {
  QVector<RowEnds> ends(picture.height());
  RowEnds previous;
  for (int y = 0; y < picture.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    int left = 0;
    while (left < picture.width() && (row[left] & 0xFFFFFF) == key) ++left;
    if (left < picture.width()) {
      int right = picture.width() - 1;
      while ((row[right] & 0xFFFFFF) == key) --right;
      previous = {left, right};
    }
    // A row made only of key pixels copies the previous row's ends, or the empty default on the
    // top rows, so the outline stays continuous; keyRuns then removes that row's key pixels.
    ends[y] = previous;
  }
  return ends;
}

// The staircase through the row ends: each row's left end from its top edge to its bottom edge,
// going down, then each row's right end (its right edge) going up.
QPolygon boundary(const QVector<RowEnds>& ends) {
  QPolygon polygon;
  // Each row adds two points on each side, so the edges lie on pixel borders. A row with ends 2..5
  // adds (2,y) and (2,y+1) going down, and (6,y+1) and (6,y) going up.
  for (int y = 0; y < ends.size(); ++y) polygon << QPoint(ends[y].left, y) << QPoint(ends[y].left, y + 1);
  for (int y = static_cast<int>(ends.size()) - 1; y >= 0; --y) {
    polygon << QPoint(ends[y].right + 1, y + 1) << QPoint(ends[y].right + 1, y);
  }
  return polygon;
}

// The runs of key pixels between each row's ends, one rectangle per run, in region order.
QRegion keyRuns(const QImage& picture, const QVector<RowEnds>& ends, QRgb key) {
  QVector<QRect> runs;
  for (int y = 0; y < picture.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = ends[y].left; x <= ends[y].right; ++x) {
      if ((row[x] & 0xFFFFFF) != key) continue;
      const int start = x;
      while (x + 1 <= ends[y].right && (row[x + 1] & 0xFFFFFF) == key) ++x;
      runs.push_back(QRect(start, y, x - start + 1, 1));
    }
  }
  QRegion region;
  // setRects expects rectangles in banded order; the runs are one row high and produced top to
  // bottom, left to right, which meets that.
  region.setRects(runs.constData(), static_cast<int>(runs.size()));
  return region;
}

}  // namespace

QRegion windowShape(const QImage& picture, QRgb key) {
  if (picture.isNull()) return {};
  // RGB32 gives four-byte pixels with the alpha byte set, which the QRgb scanline casts below rely
  // on.
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  key &= 0xFFFFFF;
  const QVector<RowEnds> ends = rowEnds(image, key);
  const QRegion outline(boundary(ends), Qt::OddEvenFill);
  // The result is the picture's rectangle minus the inner key runs, clipped to the outline; key
  // pixels outside the row ends fall outside the outline.
  return QRegion(image.rect()).subtracted(keyRuns(image, ends, key)).intersected(outline);
}

WindowDrag::WindowDrag(QWidget* handle, QWidget* window) : QObject(handle), window_(window) {
  handle->installEventFilter(this);
}

bool WindowDrag::eventFilter(QObject* watched, QEvent* event) {
  // The cast is used only in the mouse-event cases, where the event really is a QMouseEvent.
  const auto* mouse = static_cast<QMouseEvent*>(event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // Presses of other buttons are passed on to the handle.
      if (mouse->button() != Qt::LeftButton) break;
      dragging_ = true;
      last_ = mouse->globalPosition().toPoint();
      return true;
    case QEvent::MouseMove:
      if (!dragging_ || !(mouse->buttons() & Qt::LeftButton)) break;
      {
        const QPoint distance = mouse->globalPosition().toPoint() - last_;
        // last_ advances by the step just applied, so each move shifts the window by the change
        // since the previous event. For example, a press at (100,100) followed by a move to
        // (110,105) moves the window by (10,5).
        last_ += distance;
        window_->move(window_->pos() + distance);
        emit dragged(distance);
      }
      return true;
    case QEvent::MouseButtonRelease:
      // The release is not consumed, so the handle still receives it.
      if (mouse->button() == Qt::LeftButton) dragging_ = false;
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quorlane::app
