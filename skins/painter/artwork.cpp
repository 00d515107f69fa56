/*
 * Paints skin artwork with QPainter. buttonStrip lays the four states of one button side by side
 * on a transparent canvas, and drawButtonState fills, glosses, rims and labels each of them, using
 * drawGlyph for the small line icon. drawDisc paints a shaded disc on its own. A finished strip
 * goes through keyed, which replaces alpha with a colour key, so the result carries no alpha
 * channel.
 */
#include "skins/painter/artwork.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

namespace quorlane::skins {

QImage canvas(int width, int height) {
  // The fill is needed because a new QImage's pixel memory starts uninitialised.
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QImage keyed(const QImage& argb) {
  // Converting to non-premultiplied ARGB32 first keeps colour channels unscaled by alpha before
  // alpha is thrown away.
  const QImage source = argb.convertToFormat(QImage::Format_ARGB32);
  QImage result(source.size(), QImage::Format_RGB32);
  for (int y = 0; y < source.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < source.width(); ++x) {
      // ORing in 0xFF000000 makes the kept pixel fully opaque whatever its alpha was.
      QRgb pixel = in[x] | 0xFF000000u;
      // A drawn pixel that happens to be the key colour would turn into a hole: nudge it.
      if ((pixel & 0xFFFFFF) == kKey) pixel = 0xFFFE00FE;
      // The cut is at half alpha: a pixel with alpha 128 keeps its colour, while one with alpha
      // 127 becomes the key.
      out[x] = qAlpha(in[x]) >= 128 ? pixel : (0xFF000000u | kKey);
    }
  }
  return result;
}

namespace {

QPainterPath roundedBody(const QRectF& box, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  return path;
}

void drawButtonState(QPainter& painter, const QRectF& box, const ButtonStyle& style, Glyph glyph,
                     const QString& word, int state) {
  // State indices run 0 normal, 1 hover, 2 pressed, 3 disabled, which is also the left-to-right
  // order of the columns in buttonStrip.
  const bool hover = state == 1, pressed = state == 2, disabled = state == 3;
  QColor top = style.top, bottom = style.bottom, text = style.text, rim = style.rim;
  if (hover) {
    top = top.lighter(125);
    bottom = bottom.lighter(120);
  } else if (pressed) {
    // Swapping the colours makes the gradient run bottom to top, and both ends are then darkened.
    std::swap(top, bottom);
    top = top.darker(120);
    bottom = bottom.darker(110);
  } else if (disabled) {
    // qGray gives the luminance; a lighten factor below 100 darkens instead, so the text goes
    // darker grey.
    const auto grey = [](const QColor& c, int lighten) {
      const int v = qGray(c.rgb());
      return QColor(v, v, v).lighter(lighten);
    };
    top = grey(top, 105);
    bottom = grey(bottom, 105);
    text = grey(text, 70);
    rim = grey(rim, 100);
  }
  // A 1.5-pixel inset keeps the rim stroke (at most 2.0 wide, half of it outside the path) inside
  // this state's column of the strip.
  const QRectF body = box.adjusted(1.5, 1.5, -1.5, -1.5);
  // The corner radius is capped at half the body height: a 24-pixel box gives a 21-pixel body, so
  // the radius is at most 10.5.
  const QPainterPath path = roundedBody(body, std::min(style.radius, body.height() / 2));

  QLinearGradient fill(body.topLeft(), body.bottomLeft());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  painter.fillPath(path, fill);

  // Gloss on the upper half, less when pressed.
  QLinearGradient gloss(body.topLeft(), QPointF(body.left(), body.center().y()));
  gloss.setColorAt(0, QColor(255, 255, 255, pressed ? 30 : disabled ? 40 : 95));
  gloss.setColorAt(1, QColor(255, 255, 255, 0));
  // save and restore keep the clip from affecting the rim and text drawn next.
  painter.save();
  painter.setClipPath(path);
  painter.fillRect(QRectF(body.left(), body.top(), body.width(), body.height() / 2), gloss);
  painter.restore();

  painter.setPen(QPen(hover ? style.glow : rim, hover ? 2.0 : 1.4));
  painter.drawPath(path);

  // A pressed button shifts its glyph and text one pixel down and right.
  const QPointF shift = pressed ? QPointF(1, 1) : QPointF(0, 0);
  // Example: a 28-pixel box gives a 25-pixel body, so the glyph is 15 pixels, and it is never more
  // than 20.
  const qreal glyphSize = std::min(body.height() - 10, 20.0);
  if (word.isEmpty()) {
    const QRectF glyphBox(body.center() - QPointF(glyphSize / 2, glyphSize / 2) + shift, QSizeF(glyphSize, glyphSize));
    drawGlyph(painter, glyph, glyphBox, text);
    return;
  }
  qreal textLeft = body.left() + 8;
  if (glyph != Glyph::None) {
    const QRectF glyphBox(QPointF(body.left() + 7, body.center().y() - glyphSize / 2) + shift,
                          QSizeF(glyphSize, glyphSize));
    drawGlyph(painter, glyph, glyphBox, text);
    textLeft = glyphBox.right() + 5;
  }
  QFont font("DejaVu Sans", 1, QFont::Bold);
  // The point size of 1 is overridden here: 42% of the body height, capped at 14. A 25-pixel body
  // gives 10.5, which lround makes 11.
  font.setPixelSize(static_cast<int>(std::lround(std::min(body.height() * 0.42, 14.0))));
  painter.setFont(font);
  painter.setPen(disabled ? text : QColor(0, 0, 0, 90));
  const QRectF textBox(QPointF(textLeft, body.top()) + shift, QPointF(body.right() - 6, body.bottom()) + shift);
  // The dark pen draws a shadow one pixel lower first; disabled buttons skip it and draw only the
  // grey text.
  if (!disabled) painter.drawText(textBox.translated(0, 1), Qt::AlignVCenter | Qt::AlignHCenter, word);
  painter.setPen(text);
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignHCenter, word);
}

}  // namespace

QImage buttonStrip(int width, int height, const ButtonStyle& style, Glyph glyph, const QString& word) {
  // The strip is four button widths wide, one column per state.
  QImage strip = canvas(width * 4, height);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  for (int state = 0; state < 4; ++state) {
    drawButtonState(painter, QRectF(state * width, 0, width, height), style, glyph, word, state);
  }
  // The painter is ended on the strip before keyed reads it.
  painter.end();
  return keyed(strip);
}

void drawGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Every coordinate is a fraction of the box width s; the height is never read, so a box that is
  // not square gets a glyph sized by its width.
  const qreal s = box.width();
  // Example: s 18 gives a 2.0 stroke, while s 12 gives 1.33, raised to the 1.6 floor.
  const qreal line = std::max(1.6, s / 9);
  QPen pen(colour, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const QPointF c = box.center();
  switch (glyph) {
    case Glyph::None:
      break;
    case Glyph::Film: {  // a clapper board
      const QRectF board(box.left() + s * 0.08, box.top() + s * 0.38, s * 0.84, s * 0.52);
      painter.drawRoundedRect(board, s * 0.06, s * 0.06);
      QPainterPath clap;
      clap.moveTo(box.left() + s * 0.08, box.top() + s * 0.30);
      clap.lineTo(box.left() + s * 0.86, box.top() + s * 0.10);
      painter.drawPath(clap);
      painter.setPen(QPen(colour, line * 0.8));
      for (qreal t : {0.32, 0.56}) {
        // The start height follows the clap line's slope (0.2 over 0.78 of s, about 0.26): t 0.32
        // starts at 0.2276 of s, just under the line.
        painter.drawLine(QPointF(box.left() + s * t, box.top() + s * (0.29 - (t - 0.08) * 0.26)),
                         QPointF(box.left() + s * (t + 0.1), box.top() + s * 0.38));
      }
      // Setting the brush fills the play triangle, which is drawn last.
      painter.setBrush(colour);
      QPolygonF play;
      play << QPointF(c.x() - s * 0.1, box.top() + s * 0.50) << QPointF(c.x() + s * 0.14, box.top() + s * 0.64)
           << QPointF(c.x() - s * 0.1, box.top() + s * 0.78);
      painter.drawPolygon(play);
      break;
    }
    case Glyph::Disc: {
      painter.drawEllipse(c, s * 0.44, s * 0.44);
      painter.drawEllipse(c, s * 0.12, s * 0.12);
      painter.setPen(QPen(colour, line * 0.7));
      // Angles are in sixteenths of a degree: the arc starts at 30 degrees and spans 60.
      painter.drawArc(QRectF(c.x() - s * 0.30, c.y() - s * 0.30, s * 0.60, s * 0.60), 30 * 16, 60 * 16);
      break;
    }
    case Glyph::Spark: {  // a four-pointed star
      QPainterPath star;
      const qreal r = s * 0.48, q = s * 0.12;
      star.moveTo(c.x(), c.y() - r);
      // Each quadratic curve bends toward a control point only q from the centre, pinching the
      // sides between the four points at distance r.
      star.quadTo(c.x() + q, c.y() - q, c.x() + r, c.y());
      star.quadTo(c.x() + q, c.y() + q, c.x(), c.y() + r);
      star.quadTo(c.x() - q, c.y() + q, c.x() - r, c.y());
      star.quadTo(c.x() - q, c.y() - q, c.x(), c.y() - r);
      painter.setBrush(colour);
      // The star is filled only, with no outline.
      painter.setPen(Qt::NoPen);
      painter.drawPath(star);
      break;
    }
    case Glyph::Strip: {  // a film strip
      const QRectF strip(box.left() + s * 0.18, box.top() + s * 0.04, s * 0.64, s * 0.92);
      painter.drawRoundedRect(strip, s * 0.05, s * 0.05);
      painter.drawLine(QPointF(strip.left() + s * 0.16, strip.top()), QPointF(strip.left() + s * 0.16, strip.bottom()));
      painter.drawLine(QPointF(strip.right() - s * 0.16, strip.top()), QPointF(strip.right() - s * 0.16, strip.bottom()));
      painter.drawLine(QPointF(strip.left() + s * 0.16, c.y()), QPointF(strip.right() - s * 0.16, c.y()));
      break;
    }
    case Glyph::Close: {
      const qreal r = s * 0.30;
      painter.setPen(QPen(colour, line * 1.2, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
      painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
      break;
    }
    case Glyph::Menu: {
      painter.setPen(QPen(colour, line * 1.1, Qt::SolidLine, Qt::RoundCap));
      for (qreal dy : {-0.26, 0.0, 0.26}) {
        painter.drawLine(QPointF(box.left() + s * 0.2, c.y() + s * dy), QPointF(box.right() - s * 0.2, c.y() + s * dy));
      }
      break;
    }
    case Glyph::Palette: {  // two overlapping frames: another look
      painter.drawRoundedRect(QRectF(box.left() + s * 0.10, box.top() + s * 0.10, s * 0.52, s * 0.52), s * 0.1, s * 0.1);
      // The second frame is filled and drawn after the first, so it covers the first one's corner.
      painter.setBrush(colour);
      painter.drawRoundedRect(QRectF(box.left() + s * 0.40, box.top() + s * 0.40, s * 0.50, s * 0.50), s * 0.1, s * 0.1);
      break;
    }
    case Glyph::Help: {
      QFont font("DejaVu Sans", 1, QFont::Bold);
      // The question mark's pixel size is 95% of the box width.
      font.setPixelSize(static_cast<int>(s * 0.95));
      painter.setFont(font);
      painter.drawText(box, Qt::AlignCenter, "?");
      break;
    }
    case Glyph::Home: {
      QPolygonF house;
      // The seven points run from the roof peak round the right eave, down the walls and back to
      // the left eave, so the roof overhangs the walls by 0.12 of s on each side.
      house << QPointF(c.x(), box.top() + s * 0.10) << QPointF(box.right() - s * 0.08, box.top() + s * 0.48)
            << QPointF(box.right() - s * 0.20, box.top() + s * 0.48) << QPointF(box.right() - s * 0.20, box.bottom() - s * 0.08)
            << QPointF(box.left() + s * 0.20, box.bottom() - s * 0.08) << QPointF(box.left() + s * 0.20, box.top() + s * 0.48)
            << QPointF(box.left() + s * 0.08, box.top() + s * 0.48);
      painter.drawPolygon(house);
      painter.setBrush(colour);
      painter.drawRect(QRectF(c.x() - s * 0.08, box.bottom() - s * 0.34, s * 0.16, s * 0.26));
      break;
    }
  }
  painter.restore();
}

void drawDisc(QPainter& painter, const QPointF& centre, qreal radius, const QColor& tint) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath disc;
  disc.addEllipse(centre, radius, radius);
  // The hole comes from QPainterPath's default odd-even fill: the inner ellipse cancels the outer
  // one.
  disc.addEllipse(centre, radius * 0.16, radius * 0.16);  // the hole stays transparent
  QConicalGradient sheen(centre, 35);
  const QColor colours[] = {QColor(200, 210, 230), QColor(150, 220, 255), QColor(230, 160, 255),
                            QColor(255, 230, 170), QColor(170, 255, 210), QColor(200, 210, 230)};
  // The first and last stops share a colour, so the conical sweep, which starts at 35 degrees,
  // closes without a seam.
  for (int i = 0; i < 6; ++i) sheen.setColorAt(i / 5.0, colours[i]);
  painter.fillPath(disc, sheen);
  QRadialGradient shade(centre, radius);
  // The tint rises from alpha 40 at a fifth of the radius to 150 at the rim, and stays at 40
  // inside that fifth.
  shade.setColorAt(0.2, QColor(tint.red(), tint.green(), tint.blue(), 40));
  shade.setColorAt(1.0, QColor(tint.red(), tint.green(), tint.blue(), 150));
  painter.fillPath(disc, shade);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(255, 255, 255, 160), 1.2));
  painter.drawEllipse(centre, radius * 0.36, radius * 0.36);
  painter.setPen(QPen(tint.darker(160), 2.0));
  // A 2-pixel stroke centred at radius - 1 reaches exactly the disc's edge.
  painter.drawEllipse(centre, radius - 1, radius - 1);
  painter.drawEllipse(centre, radius * 0.16, radius * 0.16);
  painter.restore();
}

}  // namespace quorlane::skins
