#pragma once
// The skins we ship: every picture and the button placement of each.
#include <QImage>
#include <QMap>
#include <QString>
#include <QVector>

namespace quorlane::skins {

struct Skin {
  QImage face;                 // keyed
  QImage welcome;              // 320 x 240
  QMap<int, QImage> buttons;   // by file number: 1 ... 10 and 12 (the file of button 11)
  QVector<QPoint> positions;   // of buttons 1 ... 11
};

// Skin 0: midnight-blue glass with a disc at its left end.
Skin midnightSkin();
// Skin 1: a tall graphite plate with ember-orange keys.
Skin emberSkin();
// The program's icon, 128 x 128 with transparency.
QImage programIcon();

}  // namespace quorlane::skins
