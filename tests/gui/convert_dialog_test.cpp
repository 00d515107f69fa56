// The conversion dialog as a window: opening, its animation and shape, the keyboard, the preview
// window beside it and closing, against the scripted libraries.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <functional>

#include "app/convert/frm_convert.h"
#include "app/preview/frm_preview.h"
#include "app/widgets/image_button.h"
#include "app/widgets/window_shape.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/test_support.h"

namespace quorlane::test {
namespace {

using app::ConversionCommand;
using app::JobState;

// A skin folder with the dialog's face (magenta corners), its buttons and a welcome picture.
void writeSkin(const QString& folder) {
  // The face is exactly the dialog's size. Its top-left 6×6 square is magenta, which the window
  // shape cuts away: the test finds (2, 2) outside the region and (10, 10) inside.
  QImage face(app::kConvertWidth, app::kConvertHeight, QImage::Format_RGB32);
  face.fill(QColor(90, 110, 160));
  QPainter painter(&face);
  painter.fillRect(0, 0, 6, 6, QColor(0xff, 0x00, 0xff));
  painter.end();
  ASSERT_TRUE(face.save(folder + QStringLiteral("/convert.bmp")));
  for (const char* name : {"convert_info", "convert_start", "convert_stop", "convert_close"}) {
    // Each button picture is a 160×20 strip holding four 40-pixel states, matching the count of 4
    // that ConvertArt expects for every image list.
    QImage states(4 * 40, 20, QImage::Format_RGB32);
    states.fill(QColor(200, 200, 200));
    ASSERT_TRUE(states.save(folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".bmp")));
  }
  // Its colour is checked later at pixel (5, 5) of the preview's welcome picture.
  QImage welcome(320, 240, QImage::Format_RGB32);
  welcome.fill(QColor(10, 200, 30));
  ASSERT_TRUE(welcome.save(folder + QStringLiteral("/welcome.bmp")));
}

class ConvertDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripted libraries are a shared singleton, so each test first clears the scripts and
    // call logs left by earlier tests.
    libraries().reset();
    skin_ = QString::fromStdString(folder_.path().string());
    writeSkin(skin_);
    app::ConvertDialogSetup setup;
    // The singleton keeps ownership; the dialog only gets raw pointers to the two libraries.
    setup.libraries = {libraries().engine.get(), libraries().pellucor.get()};
    setup.presenter = &presenter_;
    setup.info = {libraries().engine.get(), &presenter_, QStringLiteral("support")};
    setup.skinFolder = skin_;
    dialog_ = std::make_unique<app::TfrmConvert>(setup);
    // The main window is shown so the tests can see the dialog hide it on open and show it again
    // on close.
    mainWindow_.resize(400, 300);
    mainWindow_.show();
  }

  static const ScriptedLibraries& libraries() { return ScriptedLibraries::get(); }

  template <class T>
  T* control(const char* name) const {
    // A missing control records a failure that names it, and null is then returned.
    T* found = dialog_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QLineEdit* inputEdit() const { return control<QLineEdit>("Edit_InputFile"); }
  QLineEdit* outputEdit() const { return control<QLineEdit>("Edit_OutputFile"); }
  QString percentText() const { return control<QLabel>("Label_Percent")->text(); }
  QCheckBox* checkBox() const { return control<QCheckBox>("CheckBox1"); }

  // Opens the dialog for command and waits for the opening animation.
  void openDialog(ConversionCommand command) {
    // The dialog is activated so that keyboard tests have a focus to start from.
    dialog_->open(command, &mainWindow_);
    dialog_->activateWindow();
    // Most checks need the final shape and controls, which only exist once the opening animation
    // has ended.
    ASSERT_TRUE(waitFor([&] { return !dialog_->animating(); }));
  }

  QString existingFile(const std::string& name) {
    // Creates an empty file; the controller proposes an output only for a path that exists.
    const QString path = QString::fromStdString(folder_.file(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
  }

  TempDir folder_;
  QString skin_;
  RecordingPresenter presenter_;
  QWidget mainWindow_;
  // Declared last so it is destroyed first, before mainWindow_, presenter_ and folder_, which it
  // refers to.
  std::unique_ptr<app::TfrmConvert> dialog_;
};

TEST_F(ConvertDialogTest, OpensWithItsTitleABandThatGrowsAndThePreviewAbove) {
  // Not waiting here lets the test see the very first frame of the opening animation.
  dialog_->open(ConversionCommand::AviToDvd, &mainWindow_);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_FALSE(mainWindow_.isVisible());
  EXPECT_EQ(control<QLabel>("Label_Title")->text(), QStringLiteral("AVI to DVD"));
  EXPECT_EQ(percentText(), QStringLiteral("0/100"));
  EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), 0);
  EXPECT_TRUE(inputEdit()->text().isEmpty());
  EXPECT_TRUE(control<app::ImageButton>("btnInfo")->isEnabled());
  EXPECT_FALSE(dialog_->showsCancelImages());
  // The opening band: two rows through the middle.
  EXPECT_EQ(dialog_->mask().boundingRect(), QRect(0, app::kConvertHeight / 2 - 1, app::kConvertWidth, 2));
  // The preview box is only checked, and the preview shown, once the animation ends.
  EXPECT_FALSE(checkBox()->isChecked());

  ASSERT_TRUE(waitFor([&] { return !dialog_->animating(); }));
  // After the animation the mask is the full window region cut from the face's magenta corner.
  EXPECT_EQ(dialog_->mask(), dialog_->windowRegion());
  EXPECT_FALSE(dialog_->windowRegion().contains(QPoint(2, 2)));  // the magenta corner
  EXPECT_TRUE(dialog_->windowRegion().contains(QPoint(10, 10)));
  EXPECT_TRUE(checkBox()->isChecked());
  app::TfrmPreview* preview = dialog_->preview();
  ASSERT_TRUE(preview->isVisible());
  EXPECT_EQ(preview->windowTitle(), QStringLiteral("Tarvex Convert Preview"));
  EXPECT_EQ(preview->welcomePicture().toImage().pixelColor(5, 5), QColor(10, 200, 30));
  // Above the dialog (the platform may nudge a window that reaches past the screen's top), centred.
  EXPECT_LT(preview->frameGeometry().bottom(), dialog_->y());
  EXPECT_EQ(preview->frameGeometry().center().x(), dialog_->geometry().center().x());
}

TEST_F(ConvertDialogTest, TheKeyboardWalksTheControlsAndReturnStarts) {
  openDialog(ConversionCommand::AviToMpg1);
  // Focus starts in the input field, and eight Tabs walk the listed order back to it.
  EXPECT_EQ(QApplication::focusWidget(), inputEdit());
  const char* order[] = {"btnOpen", "Edit_OutputFile", "btnSave", "btnInfo",
                         "btnConvert", "CheckBox1", "TransparentButton1", "Edit_InputFile"};
  for (const char* name : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
  }

  const QString input = existingFile("clip.avi");
  inputEdit()->setFocus();
  // Typed one character at a time; once the text names the existing file, the output becomes the
  // whole name plus ".mpg".
  QTest::keyClicks(inputEdit(), input);
  EXPECT_EQ(outputEdit()->text(), input + QStringLiteral(".mpg"));
  // Return in the input field starts the conversion, just as the convert button does.
  QTest::keyClick(inputEdit(), Qt::Key_Return);
  EXPECT_EQ(dialog_->controller().jobState(), JobState::Running);
  // "Loading..." stays until the job's first progress report.
  EXPECT_EQ(percentText(), QStringLiteral("Loading..."));
  EXPECT_TRUE(dialog_->showsCancelImages());
  EXPECT_FALSE(control<app::ImageButton>("btnInfo")->isEnabled());
  EXPECT_FALSE(dialog_->preview()->pictureVisible());
}

TEST_F(ConvertDialogTest, FramesOfTheJobReachThePreview) {
  openDialog(ConversionCommand::AviToDvd);
  inputEdit()->setText(existingFile("clip.avi"));
  QTest::keyClick(outputEdit(), Qt::Key_Return);
  ASSERT_EQ(dialog_->controller().jobState(), JobState::Running);
  // The frame is sent from another thread, and the preview counts it only later, so the test waits
  // for framesShown.
  ASSERT_TRUE(libraries().frameFromWorker(64, 48, 0x80));
  ASSERT_TRUE(waitFor([&] { return dialog_->preview()->framesShown() == 1; }));
  EXPECT_EQ(dialog_->preview()->lastFrame().size(), QSize(64, 48));
  EXPECT_EQ(dialog_->preview()->lastFrame().pixel(3, 3), qRgb(0x80, 0x80, 0x80));
  // A closed preview is not visible to the engine: it skips the frames.
  checkBox()->setChecked(false);
  // After the box is unchecked, the frame is refused on the engine's side and frameFromWorker
  // answers false.
  EXPECT_FALSE(libraries().frameFromWorker(64, 48, 0x10));
}

TEST_F(ConvertDialogTest, ClosingThePreviewUnchecksTheBoxAndCheckingReopensIt) {
  openDialog(ConversionCommand::AviToVcd);
  app::TfrmPreview* preview = dialog_->preview();
  ASSERT_TRUE(preview->isVisible());
  // Closing the preview by itself unchecks the box, and checking the box again shows the preview
  // with its welcome picture.
  preview->close();
  EXPECT_FALSE(checkBox()->isChecked());
  EXPECT_FALSE(preview->isVisible());
  checkBox()->setChecked(true);
  EXPECT_TRUE(preview->isVisible());
  EXPECT_FALSE(preview->welcomePicture().isNull());
}

TEST_F(ConvertDialogTest, EscapeClosesAnIdleDialogAndShowsTheMainWindow) {
  openDialog(ConversionCommand::AllToAvi);
  bool closed = false;
  // Connected before the key press so that the closed signal cannot be missed.
  QObject::connect(dialog_.get(), &app::TfrmConvert::closed, [&] { closed = true; });
  QTest::keyClick(inputEdit(), Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return closed; }));
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_FALSE(dialog_->preview()->isVisible());
  EXPECT_TRUE(mainWindow_.isVisible());
  // An idle dialog closes without asking anything.
  EXPECT_TRUE(presenter_.questions.isEmpty());
}

TEST_F(ConvertDialogTest, ClosingDuringAJobAsksAndWaitsForTheJobToSeeTheStop) {
  openDialog(ConversionCommand::AviToDvd);
  inputEdit()->setText(existingFile("clip.avi"));
  QTest::keyClick(inputEdit(), Qt::Key_Return);
  ASSERT_EQ(dialog_->controller().jobState(), JobState::Running);

  // A "no" to the question leaves the dialog open and the job running.
  presenter_.confirmAnswer = false;
  dialog_->closeClicked();
  EXPECT_EQ(presenter_.questions.size(), 1);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(dialog_->controller().jobState(), JobState::Running);

  bool closed = false;
  QObject::connect(dialog_.get(), &app::TfrmConvert::closed, [&] { closed = true; });
  presenter_.confirmAnswer = true;
  dialog_->closeClicked();
  EXPECT_EQ(dialog_->controller().jobState(), JobState::StopRequested);
  // After the "yes", the worker's next report is answered 0, which is the stop. Only then does the
  // dialog close and release the engine objects.
  EXPECT_EQ(libraries().reportFromWorker(12), 0);
  ASSERT_TRUE(waitFor([&] { return closed; }));
  EXPECT_NE(std::string(libraries().engineCalls()).find("release()"), std::string::npos);
  EXPECT_TRUE(mainWindow_.isVisible());
}

// Double-clicks on the preview between jobs play the input, pause and resume it; a conversion or
// closing the dialog stops and closes the playback first; during a job double-clicks do nothing.
TEST_F(ConvertDialogTest, DoubleClickingThePreviewPlaysTheInputBetweenJobs) {
  using Playback = app::PreviewPlayback::State;
  openDialog(ConversionCommand::AviToDvd);
  const std::string input = existingFile("clip.avi").toStdString();
  inputEdit()->setText(QString::fromStdString(input));
  app::TfrmPreview* preview = dialog_->preview();
  std::string seen = libraries().engineCalls();
  // Returns only the engine calls logged since the last call. It cuts the log at the length
  // already seen, which relies on the log only growing.
  const auto newCalls = [&] {
    const std::string all = libraries().engineCalls();
    std::string added = all.substr(seen.size());
    seen = all;
    return added;
  };
  const auto doubleClick = [&] { QTest::mouseDClick(preview, Qt::LeftButton, {}, QPoint(20, 20)); };
  const auto convert = [&] { QTest::keyClick(inputEdit(), Qt::Key_Return); };
  // One scripted action with the engine calls it must add, the playback state after it, and
  // whether the preview picture shows.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string calls;
    Playback playback;
    bool picture;
  };
  // In order: play opens a new facade on the input; pause and resume; converting first stops and
  // closes playback, releases that facade, then opens a new one for the AviToDvd job (preset 4,1);
  // a double-click during the job adds no calls.
  const Step steps[] = {
      {"double-click: play", doubleClick, "newFacade()\nplayerOpen(" + input + ")\nplayerPlay(window)\n",
       Playback::Playing, false},
      {"double-click: pause", doubleClick, "playerPause()\n", Playback::Paused, false},
      {"double-click: resume", doubleClick, "playerResume()\n", Playback::Playing, false},
      {"convert: playback closed first", convert,
       "playerStop()\nplayerClose()\nrelease()\nnewFacade()\nmediaOpen(" + input + ")\nselectPreset(4,1)\n"
       "convertToMpeg(" + input + "," + input + ".mpg)\n",
       Playback::Closed, false},
      {"double-click during the job: nothing", doubleClick, "", Playback::Closed, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(newCalls(), step.calls);
    EXPECT_EQ(dialog_->controller().playback().state(), step.playback);
    EXPECT_EQ(preview->pictureVisible(), step.picture);
  }
  // A report of 100 ends the job; the answer is still 1.
  ASSERT_EQ(libraries().reportFromWorker(100), 1);
  ASSERT_TRUE(waitFor([&] { return !dialog_->controller().jobActive(); }));

  // Playing when the dialog closes: stopped and closed, the welcome picture back.
  doubleClick();
  ASSERT_EQ(dialog_->controller().playback().state(), Playback::Playing);
  newCalls();
  dialog_->closeClicked();
  // rfind with position 0 tests for a prefix: closing must first stop and close the playback and
  // then release.
  EXPECT_EQ(newCalls().rfind("playerStop()\nplayerClose()\nrelease()\n", 0), 0u);
  EXPECT_EQ(dialog_->controller().playback().state(), Playback::Closed);
  EXPECT_TRUE(preview->pictureVisible());
}

TEST_F(ConvertDialogTest, DraggingTheFaceMovesThePreviewAlong) {
  openDialog(ConversionCommand::AviToDvd);
  QWidget* face = control<QLabel>("Image1");
  const QPoint dialogBefore = dialog_->pos();
  const QPoint previewBefore = dialog_->preview()->pos();
  // Pressing at (150, 20) and releasing at (180, 10) drags the face by (30, -10); the preview must
  // move by the same offset.
  QTest::mousePress(face, Qt::LeftButton, {}, QPoint(150, 20));
  QTest::mouseMove(face, QPoint(180, 10));
  QTest::mouseRelease(face, Qt::LeftButton, {}, QPoint(180, 10));
  const QPoint moved = dialog_->pos() - dialogBefore;
  EXPECT_EQ(moved, QPoint(30, -10));
  EXPECT_EQ(dialog_->preview()->pos() - previewBefore, moved);
}

}  // namespace
}  // namespace quorlane::test

namespace quorlane::test {
namespace {

TEST(ConvertArt, EveryShippedSkinHasTheDialogsPictures) {
  int skins = 0;
  // Counts SKIN0, SKIN1 and so on beside the binary until the first index that is missing, so
  // folders 0 and 1 with no 2 give 2.
  for (; QDir(QString::fromStdString(binaryDir()) + QStringLiteral("/SKIN%1").arg(skins)).exists(); ++skins) {
    SCOPED_TRACE(skins);
    app::ConvertArt art;
    app::loadConvertArt(QString::fromStdString(binaryDir()) + QStringLiteral("/SKIN%1").arg(skins), art);
    EXPECT_EQ(art.face.size(), QSize(app::kConvertWidth, app::kConvertHeight));
    const QRegion shape = app::windowShape(art.face);
    // A bounding rectangle equal to the face shows the shape still reaches every edge, although
    // the corner point (0, 0) lies outside it.
    EXPECT_EQ(shape.boundingRect(), art.face.rect());
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));  // the corners are cut away
    EXPECT_TRUE(shape.contains(art.face.rect().center()));
    for (const app::ImageList* list : {&art.info, &art.convert, &art.cancel, &art.close}) {
      EXPECT_EQ(list->count(), 4);
      EXPECT_FALSE(list->size().isEmpty());
    }
    // The convert and cancel pictures swap on one button, so they must be the same size.
    EXPECT_EQ(art.convert.size(), art.cancel.size());
  }
  EXPECT_GE(skins, 2);
}

}  // namespace
}  // namespace quorlane::test
