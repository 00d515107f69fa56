/*
 * Paints the decorations of the owner-drawn pop-up menu. BannerMenu reserves a left contents
 * margin so Qt lays the items out to the right of the banner, then paints the banner and its
 * turned text into that margin after the normal menu paint. Separators and skin items are small
 * widgets wrapped in QWidgetActions. A skin item handles its own left-button release: it triggers
 * its action and closes every open pop-up itself.
 */
#include "app/mainwindow/popup_menu.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWidgetAction>
#include <algorithm>

#include "app/widgets/image_list.h"

namespace quorlane::app {

QColor bannerLineColour(int line, int height) {
  // Example: a banner 510 rows tall gives i = 2 at the bottom row, so (253, 253, 255); from row
  // 253 up, i reaches the cap of 255 and the line is pure blue.
  const int i = std::min(height / 255 + line, 255);
  return QColor(255 - i, 255 - i, 255);
}

// The left margin of kBannerWidth pixels pushes every item past the banner, so the items never
// paint over it.
BannerMenu::BannerMenu(QWidget* parent) : QMenu(parent) { setContentsMargins(kBannerWidth, 0, 0, 0); }

void BannerMenu::paintEvent(QPaintEvent* event) {
  // The base menu paints first, so the banner drawn afterwards covers the background in the
  // reserved margin.
  QMenu::paintEvent(event);
  QPainter painter(this);
  // Insetting by the panel's frame width keeps the banner inside the menu's border.
  const int frame = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
  const QRect banner(frame, frame, kBannerWidth, height() - 2 * frame);
  for (int line = 0; line < banner.height(); ++line) {
    painter.setPen(bannerLineColour(line, banner.height()));
    const int y = banner.bottom() - line;
    painter.drawLine(banner.left(), y, banner.right(), y);
  }
  QFont font = painter.font();
  font.setPointSize(10);
  painter.setFont(font);
  painter.setPen(QColor(0xFE, 0x0E, 0x00));
  // Turned 90 degrees: the text reads upwards from 3 pixels above the bottom.
  painter.translate(banner.left() + 2 + painter.fontMetrics().ascent(), banner.bottom() - 3);
  // After the -90 degree turn the glyphs rise to the left of the baseline, so offsetting the
  // origin by the ascent puts the tops of the letters 2 pixels inside the banner's left edge.
  painter.rotate(-90);
  painter.drawText(0, 0, kBannerText);
}

SeparatorItem::SeparatorItem(QWidget* parent) : QWidget(parent) { setFixedHeight(6); }

void SeparatorItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, 2, width(), 2);
  painter.setPen(Qt::white);
  painter.drawLine(0, 3, width(), 3);
}

QWidgetAction* separatorAction(QObject* parent, const char* name) {
  auto* action = new QWidgetAction(parent);
  action->setObjectName(name);
  action->setDefaultWidget(new SeparatorItem);
  action->setEnabled(false);  // drawn only: neither the mouse nor the keys stop on it
  return action;
}

SkinItem::SkinItem(const QImage& face, QWidgetAction* action, QWidget* parent)
    : QWidget(parent), face_(keyedTransparent(face)), action_(action) {
  setFixedSize(kSkinItemWidth, kSkinItemHeight);
  // Hover events make the widget repaint when the mouse enters or leaves, so the underMouse()
  // highlight follows the pointer.
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
}

void SkinItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The highlight is filled first and the face drawn over it, so it shows through the transparent
  // parts of the face.
  if (underMouse()) painter.fillRect(rect(), palette().color(QPalette::Highlight));
  if (face_.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect(), face_);
}

void SkinItem::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the item is ignored, so pressing and then dragging off the item cancels the
  // choice.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  action_->trigger();
  // Close the whole menu chain, as choosing any other item does.
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

}  // namespace quorlane::app
