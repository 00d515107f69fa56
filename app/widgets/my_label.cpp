/*
 * Implements the two-colour caption: the setters store a value and repaint, and the caption,
 * automatic-size and font changes refit the widget to sizeHint when automatic sizing is on.
 */
#include "app/widgets/my_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace quorlane::app {

TMyLabel::TMyLabel(QWidget* parent) : QWidget(parent) {}

void TMyLabel::setCaption(const QString& caption) {
  caption_ = caption;
  adjustToCaption();
  update();
}

void TMyLabel::setBKColor(const QColor& color) {
  bkColor_ = color;
  update();
}

void TMyLabel::setPREColor(const QColor& color) {
  preColor_ = color;
  update();
}

void TMyLabel::setAutoSize(bool on) {
  autoSize_ = on;
  adjustToCaption();
}

QSize TMyLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  // The width is the caption's advance plus 1 pixel, and the height is one line of the current
  // font.
  return {metrics.horizontalAdvance(caption_) + 1, metrics.height()};
}

void TMyLabel::adjustToCaption() {
  if (autoSize_) setFixedSize(sizeHint());
}

void TMyLabel::changeEvent(QEvent* event) {
  // A font change refits an auto-sized label to the new caption size.
  if (event->type() == QEvent::FontChange) adjustToCaption();
  QWidget::changeEvent(event);
}

void TMyLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A baseline at the font's ascent puts the top of the text at y 0. The shadow is drawn first, so
  // the PREColor copy at (2, 2) is painted over it.
  const int baseline = QFontMetrics(font()).ascent();
  painter.setPen(bkColor_);
  painter.drawText(0, baseline, caption_);
  painter.setPen(preColor_);
  painter.drawText(2, 2 + baseline, caption_);
}

}  // namespace quorlane::app
