// The skinned widgets: window shapes from keyed pictures, image lists, the four-state button,
// the two-colour label and the menu banner's colours.
#include <QSignalSpy>
#include <QTest>

#include "app/mainwindow/popup_menu.h"
#include "app/widgets/desktop_address.h"
#include "app/widgets/image_button.h"
#include "app/widgets/image_list.h"
#include "app/widgets/my_label.h"
#include "app/widgets/window_shape.h"

using namespace quorlane::app;

namespace {

// A picture from rows of '#' (opaque) and '.' (magenta).
QImage pictureFrom(const QStringList& rows) {
  QImage image(rows.first().size(), rows.size(), QImage::Format_RGB32);
  for (int y = 0; y < rows.size(); ++y) {
    for (int x = 0; x < rows[y].size(); ++x) image.setPixel(x, y, rows[y][x] == '#' ? 0xFF204080 : 0xFFFF00FF);
  }
  return image;
}

QStringList rowsOf(const QRegion& region, QSize size) {
  QStringList rows;
  for (int y = 0; y < size.height(); ++y) {
    QString row;
    for (int x = 0; x < size.width(); ++x) row += region.contains(QPoint(x, y)) ? '#' : '.';
    rows << row;
  }
  return rows;
}

}  // namespace

class WidgetsTest : public QObject {
  Q_OBJECT

 private slots:
  // The region holds exactly the pixels that are not magenta, whatever the outline looks like.
  void windowShapeIsExact_data() {
    QTest::addColumn<QStringList>("face");
    QTest::newRow("full") << QStringList{"####", "####"};
    QTest::newRow("diamond") << QStringList{"...#...", "..###..", ".#####.", "#######", ".#####.", "...#..."};
    QTest::newRow("slanted edges") << QStringList{"......##", "....####", "..######", "########", "##......"};
    QTest::newRow("hole") << QStringList{"#####", "#...#", "#.#.#", "#####"};
    QTest::newRow("empty rows") << QStringList{".....", ".###.", ".....", "..#..", "....."};
    QTest::newRow("two parts on a row") << QStringList{"##..##", "##..##", "######"};
    QTest::newRow("all transparent") << QStringList{"...", "..."};
    QTest::newRow("one pixel") << QStringList{"...", ".#.", "..."};
  }
  void windowShapeIsExact() {
    QFETCH(QStringList, face);
    const QImage picture = pictureFrom(face);
    QCOMPARE(rowsOf(windowShape(picture), picture.size()), face);
  }

  void nearMagentaStaysOpaque() {
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, 0xFFFE00FF);
    picture.setPixel(1, 0, 0xFFFF00FF);
    QCOMPARE(rowsOf(windowShape(picture), picture.size()), QStringList{"#."});
  }

  void imageListCutsQuarters_data() {
    QTest::addColumn<QSize>("bitmap");
    QTest::addColumn<QSize>("piece");
    QTest::addColumn<int>("count");
    QTest::newRow("160 x 40 in quarters") << QSize(160, 40) << QSize(40, 40) << 4;
    QTest::newRow("remainder dropped") << QSize(170, 40) << QSize(42, 40) << 4;
    QTest::newRow("narrower than a piece") << QSize(30, 40) << QSize(40, 40) << 0;
  }
  void imageListCutsQuarters() {
    QFETCH(QSize, bitmap);
    QFETCH(QSize, piece);
    QFETCH(int, count);
    QImage picture(bitmap, QImage::Format_RGB32);
    picture.fill(0xFF00FF);
    picture.setPixel(1, 1, 0xFF123456);
    ImageList list;
    list.setSize(piece);
    list.add(picture);
    QCOMPARE(list.count(), count);
    if (count == 0) return;
    QCOMPARE(list.image(0).size(), piece);
    QCOMPARE(qAlpha(list.image(0).pixel(0, 0)), 0);
    QCOMPARE(list.image(0).pixel(1, 1), 0xFF123456u);
  }

  void buttonDrawsTheImageOfItsState() {
    const QRgb colours[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF808080};
    QImage strip(40, 10, QImage::Format_RGB32);
    for (int state = 0; state < 4; ++state) {
      for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) strip.setPixel(state * 10 + x, y, colours[state]);
      }
    }
    ImageList list;
    list.setSize({10, 10});
    list.add(strip);
    ImageButton button;
    button.setImageList(&list);
    QCOMPARE(button.size(), QSize(10, 10));
    const auto shown = [&button] { return button.grab().toImage().pixel(5, 5); };
    QCOMPARE(shown(), colours[ImageButton::Normal]);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    QCOMPARE(shown(), colours[ImageButton::Hover]);
    button.setDown(true);
    QCOMPARE(shown(), colours[ImageButton::Pressed]);
    button.setDown(false);
    button.setEnabled(false);
    QCOMPARE(shown(), colours[ImageButton::Disabled]);
  }

  void buttonTakesClicksOnlyOnOpaquePixels() {
    QImage strip(40, 10, QImage::Format_RGB32);
    strip.fill(0xFF336699);
    for (int state = 0; state < 4; ++state) strip.setPixel(state * 10 + 1, 1, 0xFF00FF);
    ImageList list;
    list.setSize({10, 10});
    list.add(strip);
    ImageButton button;
    button.setImageList(&list);
    button.show();
    QSignalSpy clicks(&button, &ImageButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));  // (0, 0) would mean the centre
    QCOMPARE(clicks.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicks.count(), 1);
  }

  void myLabelPaintsShadowThenText() {
    TMyLabel label;
    QFont font = label.font();
    font.setPixelSize(20);
    label.setFont(font);
    label.setAutoSize(true);
    label.setCaption("WWW");
    QCOMPARE(label.width(), QFontMetrics(font).horizontalAdvance("WWW") + 1);
    label.setBKColor(QColor(0, 255, 0));
    label.setPREColor(QColor(0, 0, 255));
    const QImage image = label.grab().toImage();
    int green = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        green += pixel == 0xFF00FF00u;
        blue += pixel == 0xFF0000FFu;
      }
    }
    QVERIFY(green > 0);
    QVERIFY(blue > green);  // the text covers most of its shadow
  }

  void addressesResolveAgainstTheProgramFolder_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::newRow("help page") << "Quorlane.html#components" << "file:///opt/tvc/Quorlane.html#components";
    QTest::newRow("help file") << "Quorlane.html" << "file:///opt/tvc/Quorlane.html";
    QTest::newRow("web page") << "https://example.org/quorlane" << "https://example.org/quorlane";
    QTest::newRow("local file") << "file:///usr/share/doc/x.html" << "file:///usr/share/doc/x.html";
  }
  void addressesResolveAgainstTheProgramFolder() {
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(resolveAddress("/opt/tvc", address.toStdString()).toString(), expected);
  }

  void bannerLines_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("height");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("bottom of a short item") << 0 << 185 << QColor(255, 255, 255);
    QTest::newRow("ten lines up") << 10 << 185 << QColor(245, 245, 255);
    QTest::newRow("tall item starts deeper") << 0 << 510 << QColor(253, 253, 255);
    QTest::newRow("pure blue from 255 on") << 300 << 400 << QColor(0, 0, 255);
  }
  void bannerLines() {
    QFETCH(int, line);
    QFETCH(int, height);
    QFETCH(QColor, colour);
    QCOMPARE(bannerLineColour(line, height), colour);
  }
};

QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
