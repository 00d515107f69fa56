#pragma once
// TMyLabel: a two-colour title label. It paints its caption twice, first at (0, 0) in BKColor
// (the shadow), then at (2, 2) in PREColor; setting either colour repaints it. With automatic
// sizing it takes the size of its caption, widened by 1 pixel.
#include <QColor>
#include <QString>
#include <QWidget>

namespace quorlane::app {

class TMyLabel : public QWidget {
  Q_OBJECT

 public:
  explicit TMyLabel(QWidget* parent = nullptr);

  void setCaption(const QString& caption);
  QString caption() const { return caption_; }
  void setBKColor(const QColor& color);
  QColor bkColor() const { return bkColor_; }
  void setPREColor(const QColor& color);
  QColor preColor() const { return preColor_; }
  void setAutoSize(bool on);
  bool autoSize() const { return autoSize_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void adjustToCaption();

  QString caption_;
  QColor bkColor_ = Qt::gray;
  QColor preColor_ = Qt::black;
  bool autoSize_ = false;
};

}  // namespace quorlane::app
