#pragma once
// Drawing pieces shared by the skin designs: keyed pictures, four-state buttons, icons.
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QString>

namespace quorlane::skins {

// Colour that marks transparent pixels in every skin picture.
inline constexpr QRgb kKey = 0xFF00FF;

// A transparent ARGB canvas of the given size.
QImage canvas(int width, int height);
// The canvas as a skin bitmap: pixels at least half covered become opaque in their own colour,
// the others the key colour (no blend with the key, so no pink fringes).
QImage keyed(const QImage& argb);

enum class Glyph { None, Film, Disc, Spark, Strip, Close, Menu, Palette, Help, Home };

// One button look, drawn in the four states the program expects side by side.
struct ButtonStyle {
  QColor top, bottom;    // body gradient
  QColor rim;            // outline
  QColor text;           // word and glyph
  QColor glow;           // hover outline
  qreal radius = 8;      // corner radius (a circle when it is half the height)
};

// A w x h button: glyph at the left (or centred when there is no word) and word; four states:
// normal, under the mouse, pressed, disabled.
QImage buttonStrip(int width, int height, const ButtonStyle& style, Glyph glyph, const QString& word);

// Draws glyph into the square box in colour.
void drawGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour);

// A stylised disc: rainbow sheen, rim, centre hole left transparent.
void drawDisc(QPainter& painter, const QPointF& centre, qreal radius, const QColor& tint);

}  // namespace quorlane::skins
