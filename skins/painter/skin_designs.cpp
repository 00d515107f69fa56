/*
 * Paints the two shipped skins and the program icon. Each skin maker draws its window face on a
 * transparent canvas and turns it into a keyed bitmap. It then adds eleven four-state buttons from
 * the kCommands table through addButtons, sets the button positions in the same order, and paints
 * a welcome picture in its own colours. paintTitle and titleFont give every title the same bold
 * pixel-sized font and shaded gradient lettering. drawDisc supplies the disc in the faces, the
 * welcome pictures and the icon.
 */
#include "skins/painter/skin_designs.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "skins/painter/artwork.h"

namespace quorlane::skins {
namespace {

const char* const kTitle = "Tarvex Video Convert";

// The glyph and word of one button. An empty word gives a button that shows only its glyph.
struct Command {
  Glyph glyph;
  const char* word;
};
// Buttons 1 ... 11 in order.
const Command kCommands[] = {{Glyph::Film, "MPG1"}, {Glyph::Film, "MPG2"},   {Glyph::Disc, "VCD"},
                             {Glyph::Disc, "DVD"},  {Glyph::Spark, "DivX"},  {Glyph::Strip, "AVI"},
                             {Glyph::Close, ""},    {Glyph::Menu, ""},       {Glyph::Palette, ""},
                             {Glyph::Help, ""},     {Glyph::Home, ""}};

// Button 11 is stored as file 12, and every other button keeps its own number: 10 stays 10, 11
// becomes 12.
int fileNumber(int button) { return button == 11 ? 12 : button; }

// Bold font sized in pixels. setPixelSize replaces the point size given to the constructor.
QFont titleFont(int pixels) {
  QFont font("DejaVu Sans", 1, QFont::Bold);
  font.setPixelSize(pixels);
  return font;
}

// Draws the title twice. First comes a translucent black copy shifted one pixel right and down as
// a shadow. Then comes the text filled with a vertical gradient from main at the box top to accent
// at its bottom. Callers pass only the horizontal alignment, because vertical centring is always
// added.
void paintTitle(QPainter& painter, const QRectF& box, int pixels, const QColor& main, const QColor& accent,
                Qt::Alignment alignment) {
  painter.setFont(titleFont(pixels));
  painter.setPen(QColor(0, 0, 0, 140));
  painter.drawText(box.translated(1, 1), alignment | Qt::AlignVCenter, kTitle);
  QLinearGradient ink(box.topLeft(), box.bottomLeft());
  ink.setColorAt(0, main);
  ink.setColorAt(1, accent);
  painter.setPen(QPen(QBrush(ink), 1));
  painter.drawText(box, alignment | Qt::AlignVCenter, kTitle);
}

QImage welcomePicture(const QColor& top, const QColor& bottom, const QColor& accent, const QColor& tint) {
  QImage image = canvas(320, 240);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient back(0, 0, 0, 240);
  back.setColorAt(0, top);
  back.setColorAt(1, bottom);
  painter.fillRect(image.rect(), back);
  // A translucent accent glow around the disc that fades to nothing 150 pixels from its centre.
  QRadialGradient halo(QPointF(160, 96), 150);
  halo.setColorAt(0, QColor(accent.red(), accent.green(), accent.blue(), 90));
  halo.setColorAt(1, QColor(accent.red(), accent.green(), accent.blue(), 0));
  painter.fillRect(image.rect(), halo);
  // Film perforations along both edges.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 110));
  painter.drawRect(QRectF(0, 0, 320, 14));
  painter.drawRect(QRectF(0, 226, 320, 14));
  painter.setBrush(QColor(255, 255, 255, 70));
  // Holes start at x 6 and repeat every 18 pixels, giving 18 holes in each dark band.
  for (int x = 6; x < 320; x += 18) {
    painter.drawRoundedRect(QRectF(x, 3, 10, 8), 2, 2);
    painter.drawRoundedRect(QRectF(x, 229, 10, 8), 2, 2);
  }
  drawDisc(painter, QPointF(160, 92), 52, tint);
  paintTitle(painter, QRectF(0, 154, 320, 30), 22, Qt::white, accent.lighter(130), Qt::AlignHCenter);
  painter.setFont(titleFont(12));
  painter.setPen(QColor(255, 255, 255, 170));
  painter.drawText(QRectF(0, 186, 320, 20), Qt::AlignCenter, "Preview");
  painter.end();
  // The opaque background gradient covers every pixel, so the picture is stored without alpha and
  // is not keyed.
  return image.convertToFormat(QImage::Format_RGB32);
}

// Makes buttons 1 to 11 from kCommands, taking the size and style at the same index. sizes and
// styles must each hold at least 11 entries.
void addButtons(Skin& skin, const QVector<QSize>& sizes, const QVector<ButtonStyle>& styles) {
  for (int button = 1; button <= 11; ++button) {
    const Command& command = kCommands[button - 1];
    const QSize size = sizes[button - 1];
    skin.buttons[fileNumber(button)] =
        buttonStrip(size.width(), size.height(), styles[button - 1], command.glyph, command.word);
  }
}

}  // namespace

Skin midnightSkin() {
  Skin skin;
  QImage face = canvas(470, 184);
  QPainter painter(&face);
  painter.setRenderHint(QPainter::Antialiasing);

  QPainterPath body;
  // The face joins a rounded body from x 70 to 462 with a circle of radius 86 around (92, 92),
  // which spans 6 to 178 both ways. The glass gradient spans that same 6 to 178 height.
  body.addRoundedRect(QRectF(70, 24, 392, 146), 28, 28);
  QPainterPath ring;
  ring.addEllipse(QPointF(92, 92), 86, 86);
  const QPainterPath outline = body.united(ring);

  QLinearGradient glass(0, 6, 0, 178);
  glass.setColorAt(0, QColor(0x2a, 0x40, 0x6c));
  glass.setColorAt(0.5, QColor(0x14, 0x22, 0x40));
  glass.setColorAt(1, QColor(0x0a, 0x12, 0x24));
  painter.fillPath(outline, glass);
  // Gloss over the upper part of the body.
  QLinearGradient gloss(0, 24, 0, 90);
  gloss.setColorAt(0, QColor(255, 255, 255, 60));
  gloss.setColorAt(1, QColor(255, 255, 255, 0));
  painter.save();
  painter.setClipPath(outline);
  // The gloss fades out between y 24 and y 90. It is clipped to the outline so it never lands on
  // the transparent surround.
  painter.fillRect(QRectF(0, 0, 470, 90), gloss);
  painter.restore();
  painter.setPen(QPen(QColor(0x3f, 0xc3, 0xff), 2.2));
  // Stroked after the fill, so the 2.2-pixel rim covers the fill's antialiased edge.
  painter.drawPath(outline.simplified());

  // The disc sits in its ring; its centre hole is a hole in the window.
  QImage discLayer = canvas(470, 184);
  {
    // The disc is painted on its own transparent layer and copied in after the hole has been
    // punched.
    QPainter discPainter(&discLayer);
    drawDisc(discPainter, QPointF(92, 92), 76, QColor(0x30, 0x70, 0xd0));
  }
  // DestinationOut clears the face inside the hole, whose radius is 76 x 0.16 = 12.16 pixels, and
  // keyed then turns those pixels into key colour. The mode must return to SourceOver before the
  // layer is drawn, or the disc would erase the face instead of covering it.
  painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
  QPainterPath hole;
  hole.addEllipse(QPointF(92, 92), 76 * 0.16, 76 * 0.16);
  painter.fillPath(hole, Qt::black);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(0, 0, discLayer);

  paintTitle(painter, QRectF(190, 28, 230, 30), 17, Qt::white, QColor(0x8f, 0xdc, 0xff), Qt::AlignLeft);
  painter.setFont(titleFont(10));
  painter.setPen(QColor(0x7f, 0xa8, 0xd8));
  painter.drawText(QRectF(318, 136, 134, 24), Qt::AlignVCenter | Qt::AlignRight, "MPEG · VCD · DVD · AVI");
  // A groove between the keys and the title.
  painter.setPen(QPen(QColor(0, 0, 0, 120), 1));
  painter.drawLine(QPointF(190, 61.5), QPointF(448, 61.5));
  painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
  painter.drawLine(QPointF(190, 62.5), QPointF(448, 62.5));
  painter.end();
  skin.face = keyed(face);

  ButtonStyle key{QColor(0x34, 0x5c, 0x9c), QColor(0x16, 0x29, 0x4d), QColor(0x5f, 0xb4, 0xff), Qt::white,
                  QColor(0x9f, 0xe8, 0xff), 9};
  ButtonStyle round = key;
  round.radius = 13;
  ButtonStyle exit{QColor(0xc0, 0x44, 0x44), QColor(0x62, 0x16, 0x16), QColor(0xff, 0x8a, 0x8a), Qt::white,
                   QColor(0xff, 0xc0, 0xc0), 13};
  // The small buttons are 26 pixels square with radius 13, half their height, so they are drawn as
  // circles.
  const QSize wide(82, 30), small(26, 26);
  addButtons(skin, {wide, wide, wide, wide, wide, wide, small, small, small, small, small},
             {key, key, key, key, key, key, exit, round, round, round, round});
  // Positions follow button order. Wide keys sit 88 pixels apart (82 wide plus a 6-pixel gap) in
  // rows 34 apart, and small keys sit 30 apart. Button 7, the exit key, sits at the top right of
  // the body.
  skin.positions = {{190, 66},  {278, 66},  {366, 66},  {190, 100}, {278, 100}, {366, 100},
                    {426, 32},  {190, 134}, {220, 134}, {250, 134}, {280, 134}};
  skin.welcome = welcomePicture(QColor(0x1c, 0x2e, 0x52), QColor(0x06, 0x0c, 0x1a), QColor(0x3f, 0xc3, 0xff),
                                QColor(0x30, 0x70, 0xd0));
  return skin;
}

Skin emberSkin() {
  Skin skin;
  QImage face = canvas(300, 332);
  QPainter painter(&face);
  painter.setRenderHint(QPainter::Antialiasing);

  // An octagonal plate from x 12 to 288 and y 56 to 326 with its corners cut. A circular tab
  // centred on (150, 50) is joined on top. A rounded slot near the bottom is cut out, so it
  // becomes a hole in the window.
  QPolygonF plate;
  plate << QPointF(48, 56) << QPointF(252, 56) << QPointF(288, 92) << QPointF(288, 290) << QPointF(250, 326)
        << QPointF(50, 326) << QPointF(12, 290) << QPointF(12, 92);
  QPainterPath outline;
  outline.addPolygon(plate);
  outline.closeSubpath();
  QPainterPath tab;
  tab.addEllipse(QPointF(150, 50), 44, 44);
  outline = outline.united(tab);
  QPainterPath slot;
  slot.addRoundedRect(QRectF(118, 300, 64, 12), 6, 6);
  outline = outline.subtracted(slot);

  // A diagonal gradient from the top left corner to the bottom right.
  QLinearGradient metal(0, 6, 300, 326);
  metal.setColorAt(0, QColor(0x4a, 0x4a, 0x50));
  metal.setColorAt(0.55, QColor(0x2a, 0x2a, 0x2f));
  metal.setColorAt(1, QColor(0x18, 0x18, 0x1c));
  painter.fillPath(outline, metal);
  // Brushed lines.
  painter.save();
  painter.setClipPath(outline);
  // One faint line on every third pixel row. Its alpha, (y x 7) mod 11 + 4, ranges from 4 to 14;
  // for example it is 5 at y 8 and 4 at y 11. The half-pixel offset keeps each line on a single
  // row.
  for (int y = 8; y < 330; y += 3) {
    painter.setPen(QPen(QColor(255, 255, 255, (y * 7) % 11 + 4), 1));
    painter.drawLine(QPointF(0, y + 0.5), QPointF(300, y + 0.5));
  }
  painter.restore();
  painter.setPen(QPen(QColor(0xff, 0x8a, 0x2a), 2.4));
  painter.drawPath(outline);
  // The orange inlay around the keys.
  painter.setPen(QPen(QColor(0xff, 0x8a, 0x2a, 110), 1.2));
  painter.setBrush(QColor(0, 0, 0, 60));
  painter.drawRoundedRect(QRectF(28, 108, 244, 176), 12, 12);

  // The disc shares the tab's centre, and its radius of 36 stays inside the tab's 44.
  drawDisc(painter, QPointF(150, 50), 36, QColor(0xd0, 0x60, 0x10));
  paintTitle(painter, QRectF(12, 76, 276, 28), 17, QColor(0xff, 0xf1, 0xe0), QColor(0xff, 0xa0, 0x40),
             Qt::AlignHCenter);
  painter.end();
  skin.face = keyed(face);

  ButtonStyle key{QColor(0xff, 0xa0, 0x48), QColor(0xb8, 0x48, 0x06), QColor(0xff, 0xd8, 0xa8), QColor(0x2a, 0x12, 0x02),
                  QColor(0xff, 0xf0, 0x90), 7};
  ButtonStyle tool{QColor(0x5a, 0x5a, 0x62), QColor(0x26, 0x26, 0x2c), QColor(0xff, 0x9a, 0x40), QColor(0xff, 0xd0, 0xa0),
                   QColor(0xff, 0xe0, 0x90), 6};
  // The exit key copies the tool style and only changes its word and glyph colour.
  ButtonStyle exit = tool;
  exit.text = QColor(0xff, 0x70, 0x50);
  const QSize wide(110, 36), small(30, 30);
  addButtons(skin, {wide, wide, wide, wide, wide, wide, small, small, small, small, small},
             {key, key, key, key, key, key, exit, tool, tool, tool, tool});
  // Wide keys stand in two columns 114 pixels apart (110 wide plus 4) in rows 42 apart. The five
  // small keys share the row at y 246, with the exit key last at x 220.
  skin.positions = {{38, 118}, {152, 118}, {38, 160}, {152, 160}, {38, 202}, {152, 202},
                    {220, 246}, {50, 246}, {92, 246}, {134, 246}, {176, 246}};
  skin.welcome = welcomePicture(QColor(0x3a, 0x30, 0x2c), QColor(0x12, 0x0e, 0x0c), QColor(0xff, 0x8a, 0x2a),
                                QColor(0xd0, 0x60, 0x10));
  return skin;
}

// The icon keeps its alpha: it is not keyed, and the caller saves it as PNG.
QImage programIcon() {
  QImage icon = canvas(128, 128);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient back(0, 0, 0, 128);
  back.setColorAt(0, QColor(0x2a, 0x46, 0x7a));
  back.setColorAt(1, QColor(0x0a, 0x14, 0x2a));
  QPainterPath tile;
  tile.addRoundedRect(QRectF(4, 4, 120, 120), 26, 26);
  painter.fillPath(tile, back);
  painter.setPen(QPen(QColor(0x3f, 0xc3, 0xff), 3));
  painter.drawPath(tile);
  drawDisc(painter, QPointF(56, 60), 38, QColor(0x30, 0x70, 0xd0));
  QPolygonF play;
  // The play triangle overlaps the disc's lower right and is drawn after it, so it lies on top.
  play << QPointF(70, 72) << QPointF(112, 96) << QPointF(70, 120);
  painter.setPen(QPen(QColor(0x5a, 0x20, 0x00), 2));
  painter.setBrush(QColor(0xff, 0x8a, 0x2a));
  painter.drawPolygon(play);
  painter.end();
  return icon;
}

}  // namespace quorlane::skins
