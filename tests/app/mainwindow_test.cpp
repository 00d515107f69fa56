// The main window: skins, their buttons and shape, the skin submenu, ChangeSkin, the commands.
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/popup_menu.h"
#include "app/widgets/image_button.h"
#include "app/widgets/window_shape.h"
#include "tests/app/gui_test_support.h"

using namespace quorlane::app;
using quorlane::test::fileText;
using quorlane::test::solidPicture;
using quorlane::test::TempDir;
using quorlane::test::writeSkin;

namespace {

// Button 1 at left 2, top 3: the tests expect it shown as "1@2,3".
const char* const kOneButton = "[Controls]\n1=2,3\n";

// The program folder and the settings' program folder are both the temp folder, and the program
// folder counts as writable, so config.ini lands in dir/config.ini where the tests read it back;
// the last member is left empty.
MainWindowSetup setupFor(const TempDir& dir) { return {dir.path().string(), {dir.path().string(), dir.file("user"), true}, {}}; }

QMap<int, QImage> buttonBitmaps(std::initializer_list<int> numbers, QSize size = {160, 40}) {
  QMap<int, QImage> bitmaps;
  // The colour 0x10 * n differs per button number; with the default 160 x 40 size the tests expect
  // a 40 x 40 button.
  for (int n : numbers) bitmaps[n] = solidPicture(size.width(), size.height(), 0x10 * n);
  return bitmaps;
}

// An empty QSize stands for "no face", so it never equals a real face size in a comparison.
QSize shownFace(const TForm1& form) { return form.Image1->pixmap().isNull() ? QSize() : form.Image1->pixmap().size(); }

// The visible buttons as "n@x,y wxh" in button order.
QStringList visibleButtons(const TForm1& form) {
  QStringList shown;
  for (int n = 1; n <= 11; ++n) {
    // Button numbers run from 1 to 11 while form.buttons is indexed from 0.
    const ImageButton* button = form.buttons[n - 1];
    // isVisibleTo(&form) judges visibility relative to the form, so this works before the window
    // is ever shown.
    if (!button->isVisibleTo(&form)) continue;
    shown << QString("%1@%2,%3 %4x%5").arg(n).arg(button->x()).arg(button->y()).arg(button->width()).arg(button->height());
  }
  return shown;
}

// Records the commands instead of opening dialogs; each command is stored as an int so that
// QCOMPARE can match it against a QList<int>.
struct RecordingOpener : DialogOpener {
  QList<int> conversions;
  int fileInfos = 0;
  void openConversion(ConversionCommand command, QWidget*) override { conversions << int(command); }
  void openFileInfo(QWidget*) override { ++fileInfos; }
};

QAction* actionNamed(QWidget* menu, const QString& text) {
  // findChildren is recursive, so actions inside submenus such as Convert are found too; the first
  // one with matching text wins, and callers dereference the result without a null check.
  for (QAction* action : menu->findChildren<QAction*>()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void changeSkinWrapsAndWritesIndex_data() {
    QTest::addColumn<int>("skins");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expected");
    // Two skins wrap from 1 back to 0, while a single skin stays at 0.
    QTest::newRow("from 1 of 2 to 0") << 2 << 1 << 0;
    QTest::newRow("from 0 of 2 to 1") << 2 << 0 << 1;
    QTest::newRow("only skin 0") << 1 << 0 << 0;
    QTest::newRow("from 1 of 3 to 2") << 3 << 1 << 2;
  }
  void changeSkinWrapsAndWritesIndex() {
    QFETCH(int, skins);
    QFETCH(int, start);
    QFETCH(int, expected);
    TempDir dir;
    // Skin i has a face 50 + i wide, so the face size shows which skin is loaded.
    for (int i = 0; i < skins; ++i) writeSkin(dir.path().string(), i, solidPicture(50 + i, 30), kOneButton, buttonBitmaps({1}));
    // The index is written before the form is built, so the constructor starts on that skin.
    writeSkinIndex(setupFor(dir).settings, start);
    TForm1 form(setupFor(dir));
    QCOMPARE(shownFace(form), QSize(50 + start, 30));
    form.ChangeSkin();
    QCOMPARE(form.skinIndex(), expected);
    QCOMPARE(shownFace(form), QSize(50 + expected, 30));
    // The window itself takes the face's size, not just the picture.
    QCOMPARE(form.size(), QSize(50 + expected, 30));
    // The whole file is compared, so ChangeSkin must have written exactly one Index entry holding
    // the new index.
    QCOMPARE(fileText(dir.file("config.ini")), "[INI]\nIndex=" + std::to_string(expected) + "\n");
  }

  void indexNamingAMissingFolderShowsNoPicture() {
    TempDir dir;
    writeSkin(dir.path().string(), 0, solidPicture(60, 30), kOneButton, buttonBitmaps({1}));
    writeSkin(dir.path().string(), 1, solidPicture(70, 30), kOneButton, buttonBitmaps({1}));
    writeSkinIndex(setupFor(dir).settings, 5);
    TForm1 form(setupFor(dir));
    // An index with no folder is kept as it is, but nothing is shown: no face and no buttons.
    QCOMPARE(form.skinIndex(), 5);
    QVERIFY(form.Image1->pixmap().isNull());
    QVERIFY(visibleButtons(form).isEmpty());
    form.ChangeSkin();  // no skin 6: back to skin 0
    QCOMPARE(form.skinIndex(), 0);
    QCOMPARE(shownFace(form), QSize(60, 30));
  }

  void skinWithoutFaceLeavesTheWindowAsItWas() {
    TempDir dir;
    writeSkin(dir.path().string(), 0, solidPicture(60, 30), kOneButton, buttonBitmaps({1}));
    // Skin 1 has no face and places button 2 at 0,0.
    writeSkin(dir.path().string(), 1, QImage(), "[Controls]\n2=0,0\n", buttonBitmaps({2}));
    TForm1 form(setupFor(dir));
    form.ChangeSkin();
    QCOMPARE(form.skinIndex(), 1);
    // The face and the button of skin 0 stay, even though the index and config.ini move on to 1.
    QCOMPARE(shownFace(form), QSize(60, 30));
    QCOMPARE(visibleButtons(form), QStringList{"1@2,3 40x40"});
    QCOMPARE(fileText(dir.file("config.ini")), std::string("[INI]\nIndex=1\n"));
  }

  void buttonsFollowSkinIni_data() {
    QTest::addColumn<QString>("skinIni");
    QTest::addColumn<QList<int>>("bitmaps");
    QTest::addColumn<QStringList>("expected");
    // A 160 x 40 bitmap gives a button a quarter as wide, 40 x 40.
    QTest::newRow("160 x 40 gives 40 x 40") << "[Controls]\n3=10,20\n" << QList<int>{3} << QStringList{"3@10,20 40x40"};
    // Keys 12, 0 and abc are skipped because they are not button numbers 1 to 11; the buttons that
    // remain keep their order in the file (3 before 4 here) in the visible list.
    QTest::newRow("file order, unknown buttons skipped")
        << "[Controls]\n12=5,5\n0=1,1\nabc=7,7\n4=1,2\n3=10,20\n" << QList<int>{3, 4, 12}
        << QStringList{"3@10,20 40x40", "4@1,2 40x40"};
    // Button 11 reads ctrl12.bmp, and a ctrl11.bmp alone leaves it hidden.
    QTest::newRow("button 11 takes ctrl12") << "[Controls]\n11=30,40\n" << QList<int>{12} << QStringList{"11@30,40 40x40"};
    QTest::newRow("button 11 ignores ctrl11") << "[Controls]\n11=30,40\n" << QList<int>{11} << QStringList{};
    QTest::newRow("missing bitmap") << "[Controls]\n5=1,2\n" << QList<int>{} << QStringList{};
    // A missing top becomes 0, text without digits gives 0, and "12px" / " 7q" keep only their
    // leading digits.
    QTest::newRow("no top") << "[Controls]\n4=9\n" << QList<int>{4} << QStringList{"4@9,0 40x40"};
    QTest::newRow("no digits give 0") << "[Controls]\n2=x,y\n" << QList<int>{2} << QStringList{"2@0,0 40x40"};
    QTest::newRow("leading digits") << "[Controls]\n6 = 12px , 7q\n" << QList<int>{6} << QStringList{"6@12,7 40x40"};
    // Only the [Controls] section places buttons.
    QTest::newRow("no Controls section") << "[Other]\n1=0,0\n" << QList<int>{1} << QStringList{};
  }
  void buttonsFollowSkinIni() {
    QFETCH(QString, skinIni);
    QFETCH(QList<int>, bitmaps);
    QFETCH(QStringList, expected);
    TempDir dir;
    QMap<int, QImage> images;
    // Every bitmap is 160 x 40, so every expected button is 40 x 40.
    for (int n : bitmaps) images[n] = solidPicture(160, 40, 0x102030 * n);
    writeSkin(dir.path().string(), 0, solidPicture(200, 100), skinIni.toStdString(), images);
    TForm1 form(setupFor(dir));
    QCOMPARE(visibleButtons(form), expected);
  }

  void windowIsShapedByTheFace() {
    TempDir dir;
    QImage face = solidPicture(40, 20);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 40; ++x) {
        // Pixels of colour 0xFF00FF cut a corner triangle (x + y < 8) and a 4 x 4 hole at x 16-19,
        // y 6-9; (0,0) lies in the triangle, (17,7) in the hole, and (39,19) keeps the face
        // colour.
        if (x + y < 8 || (x > 15 && x < 20 && y > 5 && y < 10)) face.setPixel(x, y, 0xFF00FF);
      }
    }
    // The button bitmap is only 40 x 10 here.
    writeSkin(dir.path().string(), 0, face, kOneButton, buttonBitmaps({1}, {40, 10}));
    TForm1 form(setupFor(dir));
    // The mask must equal windowShape's result exactly, so both use the same rule for which pixels
    // are cut.
    const QRegion expected = windowShape(face);
    QVERIFY(!form.mask().isEmpty());
    QCOMPARE(form.mask(), expected);
    QVERIFY(!form.mask().contains(QPoint(0, 0)));
    QVERIFY(!form.mask().contains(QPoint(17, 7)));
    QVERIFY(form.mask().contains(QPoint(39, 19)));
  }

  void skinSubmenuListsEverySkin() {
    TempDir dir;
    for (int i = 0; i < 3; ++i) writeSkin(dir.path().string(), i, solidPicture(50 + i, 30), kOneButton, buttonBitmaps({1}));
    TForm1 form(setupFor(dir));
    const QList<QAction*> entries = form.pupSelectSkin->actions();
    // Three skins give five actions: skin items at positions 0, 2 and 4, with separators between
    // them at 1 and 3.
    QCOMPARE(entries.size(), 5);
    for (int position = 0; position < 5; ++position) {
      QCOMPARE(entries[position]->isSeparator(), position % 2 == 1);
      if (position % 2 == 1) continue;
      auto* item = qobject_cast<QWidgetAction*>(entries[position]);
      QVERIFY(item != nullptr);
      QCOMPARE(item->defaultWidget()->size(), QSize(kSkinItemWidth, kSkinItemHeight));
    }
    // Position 4 is the third item, so it selects skin 2, whose face is 52 wide.
    entries[4]->trigger();
    QCOMPARE(form.skinIndex(), 2);
    QCOMPARE(shownFace(form), QSize(52, 30));
    QCOMPARE(fileText(dir.file("config.ini")), std::string("[INI]\nIndex=2\n"));
    form.SelectSkin(7);  // no skin 3: nothing changes
    QCOMPARE(form.skinIndex(), 2);
  }

  void popupMenuHoldsEveryCommand() {
    TempDir dir;
    writeSkin(dir.path().string(), 0, solidPicture(50, 30), kOneButton, buttonBitmaps({1}));
    TForm1 form(setupFor(dir));
    QStringList top;
    // Separators have no text, so their objectName (N1, N6, ...) stands in for them in the list.
    for (QAction* action : form.PopupMenu1->actions()) top << (action->text().isEmpty() ? action->objectName() : action->text());
    QCOMPARE(top, (QStringList{"Convert", "File Info...", "N1", "Fit to disc standard", "High quality (slower)", "N6",
                               "HomePage", "N4", "SelectSkin   ", "Help", "About", "N5", "Exit"}));
    QStringList convert;
    // The first top-level action carries the Convert submenu.
    for (QAction* action : form.PopupMenu1->actions().first()->menu()->actions()) convert << action->text();
    QCOMPARE(convert, (QStringList{"AVI to MPG1", "AVI to MPG2", "AVI to VCD", "AVI to DVD", "AVI to SVCD", "ALL to DivX",
                                   "ALL to AVI", "MOV to AVI", "SWF to AVI"}));
    // buttons[6] is button 7 and buttons[8] is button 9.
    QCOMPARE(form.buttons[6]->toolTip(), QString("Exit"));
    QCOMPARE(form.buttons[8]->toolTip(), QString("ChangeSkin"));
  }

  void commandsReachTheDialogOpener() {
    TempDir dir;
    writeSkin(dir.path().string(), 0, solidPicture(200, 60), "[Controls]\n3=10,10\n", buttonBitmaps({3}));
    TForm1 form(setupFor(dir));
    // Without a dialog opener, both the conversion button and the conversion menu entries start
    // disabled.
    QVERIFY(!form.buttons[2]->isEnabled());
    QVERIFY(!actionNamed(form.PopupMenu1, "AVI to VCD")->isEnabled());
    RecordingOpener opener;
    form.setDialogOpener(&opener);
    QVERIFY(form.buttons[2]->isEnabled());
    form.show();
    // The point (20, 20) is in the middle of the 40 x 40 button.
    QTest::mouseClick(form.buttons[2], Qt::LeftButton, {}, QPoint(20, 20));
    actionNamed(form.PopupMenu1, "ALL to DivX")->trigger();
    actionNamed(form.PopupMenu1, "SWF to AVI")->trigger();
    actionNamed(form.PopupMenu1, "File Info...")->trigger();
    // The commands are recorded in the order they were issued: the button click first, then the
    // two menu entries.
    QCOMPARE(opener.conversions, (QList<int>{int(ConversionCommand::AviToVcd), int(ConversionCommand::AllToDivx),
                                            int(ConversionCommand::SwfToAvi)}));
    QCOMPARE(opener.fileInfos, 1);
  }

  void jobOptionsAreKeptAndHandedToTheEngine() {
    TempDir dir;
    writeSkin(dir.path().string(), 0, solidPicture(50, 30), kOneButton, buttonBitmaps({1}));
    MainWindowSetup setup = setupFor(dir);
    QList<QPair<bool, bool>> applied;
    // Records each (fit, high) pair the form hands over.
    setup.applyJobOptions = [&applied](bool fit, bool high) { applied << qMakePair(fit, high); };
    {
      TForm1 form(setup);
      // Construction applies the stored options once, with the defaults fit on and high quality
      // off.
      QCOMPARE(applied, (QList<QPair<bool, bool>>{{true, false}}));
      QVERIFY(actionNamed(form.PopupMenu1, "Fit to disc standard")->isChecked());
      QVERIFY(!actionNamed(form.PopupMenu1, "High quality (slower)")->isChecked());
      // The two checkable actions toggle, so after both triggers the last pair applied is (false,
      // true).
      actionNamed(form.PopupMenu1, "High quality (slower)")->trigger();
      actionNamed(form.PopupMenu1, "Fit to disc standard")->trigger();
      QCOMPARE(applied.last(), qMakePair(false, true));
    }
    // The file is read only after the form's scope has closed; it then holds both options.
    QCOMPARE(fileText(dir.file("config.ini")), std::string("[INI]\nFitToDisc=0\nHighQuality=1\n"));
    applied.clear();
    TForm1 again(setup);
    // A new form reads the saved options back and applies them once.
    QCOMPARE(applied, (QList<QPair<bool, bool>>{{false, true}}));
  }

  void exitButtonClosesTheWindow() {
    TempDir dir;
    writeSkin(dir.path().string(), 0, solidPicture(100, 60), "[Controls]\n7=50,10\n", buttonBitmaps({7}));
    TForm1 form(setupFor(dir));
    form.show();
    // Waits until the window is mapped so that the click reaches the button.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.buttons[6], Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(!form.isVisible());
  }
};

// QTEST_MAIN builds a full QApplication, which the widgets need.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
