/*
 * Paints the conversion dialog's pictures for the two skin looks and saves them as bitmaps. Each
 * public maker fills a ConvertLook with colours, a corner shape and three button styles, then
 * hands it to paintArt. paintArt draws the keyed face through bodyOutline and paintFace, and the
 * four-state button strips through buttonStrip. writeConvertArt then saves the five images into a
 * skin folder, which must already exist.
 */
#include "skins/painter/convert_designs.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "skins/painter/artwork.h"

namespace quorlane::skins {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 124;

// Everything that differs between the dialog's looks. key styles the Convert button, tool styles
// the Info and close buttons, and stop styles the Stop button.
struct ConvertLook {
  QColor top, middle, bottom;  // body gradient
  QColor rim;                  // outline and title groove accent
  qreal corner;                // corner radius of the body
  bool bevelled;               // cut corners instead of round ones
  ButtonStyle key;             // convert and stop
  ButtonStyle tool;            // info and close
  ButtonStyle stop;
};

// Outline of the face, inset by one pixel so the 2-pixel rim stroked along it still fits on the
// 320 x 124 canvas. Bevelled looks get an octagon whose corners are cut corner pixels along each
// edge. With corner 12, the top edge runs from (13, 1) to (307, 1) and the right edge from (319,
// 13) to (319, 111).
QPainterPath bodyOutline(const ConvertLook& look) {
  QPainterPath outline;
  const QRectF body(1, 1, kWidth - 2, kHeight - 2);
  if (!look.bevelled) {
    outline.addRoundedRect(body, look.corner, look.corner);
    return outline;
  }
  const qreal c = look.corner;
  QPolygonF plate;
  plate << QPointF(body.left() + c, body.top()) << QPointF(body.right() - c, body.top())
        << QPointF(body.right(), body.top() + c) << QPointF(body.right(), body.bottom() - c)
        << QPointF(body.right() - c, body.bottom()) << QPointF(body.left() + c, body.bottom())
        << QPointF(body.left(), body.bottom() - c) << QPointF(body.left(), body.top() + c);
  outline.addPolygon(plate);
  outline.closeSubpath();
  return outline;
}

QImage paintFace(const ConvertLook& look) {
  QImage face = canvas(kWidth, kHeight);
  QPainter painter(&face);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath outline = bodyOutline(look);
  QLinearGradient body(0, 0, 0, kHeight);
  body.setColorAt(0, look.top);
  body.setColorAt(0.45, look.middle);
  body.setColorAt(1, look.bottom);
  painter.fillPath(outline, body);
  // Gloss over the title band.
  painter.save();
  // The clip keeps the gloss and the well inside the body. The restore below drops the clip, so
  // the groove and the rim are drawn unclipped.
  painter.setClipPath(outline);
  QLinearGradient gloss(0, 0, 0, 24);
  gloss.setColorAt(0, QColor(255, 255, 255, 55));
  gloss.setColorAt(1, QColor(255, 255, 255, 0));
  painter.fillRect(QRectF(0, 0, kWidth, 24), gloss);
  // The well behind the file names and the progress bar.
  painter.setPen(QPen(QColor(0, 0, 0, 110), 1));
  painter.setBrush(QColor(0, 0, 0, 55));
  // Half-pixel coordinates put the well's 1-pixel border on whole pixel rows and columns.
  painter.drawRoundedRect(QRectF(8.5, 25.5, kWidth - 17, 70), 6, 6);
  painter.restore();
  // The groove under the title.
  painter.setPen(QPen(QColor(0, 0, 0, 120), 1));
  // The dark line at y 22.5 fills pixel row 22 and the rim-tinted line below fills row 23, which
  // gives an engraved groove.
  painter.drawLine(QPointF(12, 22.5), QPointF(kWidth - 30, 22.5));
  painter.setPen(QPen(QColor(look.rim.red(), look.rim.green(), look.rim.blue(), 90), 1));
  painter.drawLine(QPointF(12, 23.5), QPointF(kWidth - 30, 23.5));
  painter.setPen(QPen(look.rim, 2));
  painter.setBrush(Qt::NoBrush);
  // Stroked last, so the rim lies over the body fill and over the ends of the groove.
  painter.drawPath(outline);
  painter.end();
  // keyed turns each antialiased edge pixel into either an opaque pixel or a key-coloured one.
  return keyed(face);
}

ConvertArt paintArt(const ConvertLook& look) {
  ConvertArt art;
  art.face = paintFace(look);
  art.info = buttonStrip(64, 22, look.tool, Glyph::Help, "Info");
  art.start = buttonStrip(84, 22, look.key, Glyph::Film, "Convert");
  art.stop = buttonStrip(84, 22, look.stop, Glyph::Close, "Stop");
  // The empty word centres the glyph in the 18 x 18 close button.
  art.close = buttonStrip(18, 18, look.tool, Glyph::Close, "");
  return art;
}

}  // namespace

// Midnight look, with round 14-pixel corners. One key style serves the Convert, Info and close
// buttons.
ConvertArt midnightConvertArt() {
  const ButtonStyle key{QColor(0x34, 0x5c, 0x9c), QColor(0x16, 0x29, 0x4d), QColor(0x5f, 0xb4, 0xff), Qt::white,
                        QColor(0x9f, 0xe8, 0xff), 9};
  const ButtonStyle stop{QColor(0xc0, 0x44, 0x44), QColor(0x62, 0x16, 0x16), QColor(0xff, 0x8a, 0x8a), Qt::white,
                         QColor(0xff, 0xc0, 0xc0), 9};
  return paintArt({QColor(0x2a, 0x40, 0x6c), QColor(0x14, 0x22, 0x40), QColor(0x0a, 0x12, 0x24),
                   QColor(0x3f, 0xc3, 0xff), 14, false, key, key, stop});
}

// Ember look, with bevelled corners cut 12 pixels deep.
ConvertArt emberConvertArt() {
  const ButtonStyle key{QColor(0xff, 0xa0, 0x48), QColor(0xb8, 0x48, 0x06), QColor(0xff, 0xd8, 0xa8),
                        QColor(0x2a, 0x12, 0x02), QColor(0xff, 0xf0, 0x90), 7};
  const ButtonStyle tool{QColor(0x5a, 0x5a, 0x62), QColor(0x26, 0x26, 0x2c), QColor(0xff, 0x9a, 0x40),
                         QColor(0xff, 0xd0, 0xa0), QColor(0xff, 0xe0, 0x90), 6};
  // The Stop button copies the tool style and only changes the colour of its word and glyph.
  ButtonStyle stop = tool;
  stop.text = QColor(0xff, 0x70, 0x50);
  return paintArt({QColor(0x4a, 0x4a, 0x50), QColor(0x2a, 0x2a, 0x2f), QColor(0x18, 0x18, 0x1c),
                   QColor(0xff, 0x8a, 0x2a), 12, true, key, tool, stop});
}

// The saves run in order and stop at the first one that fails, leaving the files already written
// in place. The folder is not created here.
bool writeConvertArt(const QString& folder, const ConvertArt& art) {
  return art.face.save(folder + "/convert.bmp", "BMP") && art.info.save(folder + "/convert_info.bmp", "BMP") &&
         art.start.save(folder + "/convert_start.bmp", "BMP") && art.stop.save(folder + "/convert_stop.bmp", "BMP") &&
         art.close.save(folder + "/convert_close.bmp", "BMP");
}

}  // namespace quorlane::skins
