#pragma once
// The owner-drawn pop-up menu of the main window: a gradient banner with turned text runs along
// the menu's left side; separators and skin items are drawn by small widgets of their own.
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QWidget>

class QWidgetAction;

namespace quorlane::app {

inline constexpr const char* kBannerText = "Tarvex Video Convert";
inline constexpr int kBannerWidth = 22;
inline constexpr int kSkinItemWidth = 142;
inline constexpr int kSkinItemHeight = 51;

// The colour of the banner's line `line` rows above the bottom of a banner `height` rows tall:
// red and green 255 - i, blue 255, with i = height / 255 + line, up to 255 (pure blue).
QColor bannerLineColour(int line, int height);

class BannerMenu : public QMenu {
  Q_OBJECT

 public:
  explicit BannerMenu(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// An owner-drawn separator: a line 2 pixels below its top, a white line below it.
class SeparatorItem : public QWidget {
  Q_OBJECT

 public:
  explicit SeparatorItem(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {1, 6}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A skin item: the skin's face stretched into 142 x 51, transparent where the face is; choosing it
// triggers its action and closes the menu.
class SkinItem : public QWidget {
  Q_OBJECT

 public:
  SkinItem(const QImage& face, QWidgetAction* action, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {kSkinItemWidth, kSkinItemHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage face_;
  QWidgetAction* action_;
};

// A separator item as a menu action.
QWidgetAction* separatorAction(QObject* parent, const char* name);

}  // namespace quorlane::app
