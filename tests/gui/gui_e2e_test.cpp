// The graphical program end to end under a real X server: the real engine and Pellucor, the main
// window and the dialogs driven by real input events (xdotool), as a new user would. The tests run
// on a thread of their own, like the user; the interface thread runs the program's event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <chrono>
#include <thread>

#include "app/convert/conversion_dialogs.h"
#include "app/convert/frm_convert.h"
#include "app/info/info_dlg.h"
#include "app/mainwindow/main_window.h"
#include "app/preview/frm_preview.h"
#include "app/widgets/image_button.h"
#include "app/startup/library_binding.h"
#include "tests/mux/client_checks.h"
#include "tests/support/test_support.h"

namespace quorlane::test {
namespace {

using namespace std::chrono_literals;

// Runs f on the interface thread and hands back its result.
template <class F>
auto onUi(F f) {
  using Result = decltype(f());
  // Qt::BlockingQueuedConnection makes the caller wait until f has run on qApp's thread, so onUi
  // must only be called from the test thread; calling it on the interface thread would wait on
  // itself forever.
  if constexpr (std::is_void_v<Result>) {
    QMetaObject::invokeMethod(qApp, f, Qt::BlockingQueuedConnection);
  } else {
    // Result must be default-constructible, because the invokeMethod overload that takes a return
    // pointer writes f's value into this variable only after f has run.
    Result result{};
    QMetaObject::invokeMethod(qApp, f, Qt::BlockingQueuedConnection, &result);
    return result;
  }
}

// Polls condition (run on the interface thread) until it holds or timeout passes.
template <class F>
bool eventually(F condition, std::chrono::milliseconds timeout = 20s) {
  // steady_clock is not affected by changes to the wall clock. With the 20s default and 40ms
  // sleeps plus one round trip to the interface thread per poll, there are at most about 500
  // checks.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (onUi(condition)) return true;
    std::this_thread::sleep_for(40ms);
  }
  // The condition is checked once more after the deadline, so a condition that becomes true during
  // the last sleep still passes.
  return onUi(condition);
}

// A failed ASSERT here returns only from this helper. Callers that must stop the test wrap their
// helpers in ASSERT_NO_FATAL_FAILURE.
void xdotool(const std::string& arguments) {
  const CommandResult result = runCommand("xdotool " + arguments);
  ASSERT_EQ(result.exitCode, 0) << "xdotool " << arguments << ": " << result.output;
  // The pause gives the interface thread time to handle the events xdotool just sent before the
  // next step reads any state.
  std::this_thread::sleep_for(60ms);
}

std::string screenshotFolder() {
  // When QUORLANE_SCREENSHOTS is unset or empty, images go to the screenshots folder beside the
  // binary folder.
  const QByteArray folder = qgetenv("QUORLANE_SCREENSHOTS");
  return folder.isEmpty() ? binaryDir() + "/../screenshots" : folder.toStdString();
}

void screenshot(const std::string& name) {
  const std::string path = screenshotFolder() + "/" + name;
  // The screen is grabbed on the interface thread. mkpath does nothing if the folder already
  // exists, and grabWindow(0) grabs the whole screen rather than a single window.
  const bool saved = onUi([path] {
    QDir().mkpath(QString::fromStdString(screenshotFolder()));
    return QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(path));
  });
  EXPECT_TRUE(saved) << path;
}

// The interface: the main window with the program's libraries, settings and dialogs.
struct Program {
  // dialogs is given raw pointers to binding's engine and pellucor, and the applyJobOptions
  // callback reads binding through program_, so binding must stay set while the form and dialogs
  // are used.
  std::unique_ptr<app::LibraryBinding> binding;
  std::unique_ptr<app::ConversionDialogs> dialogs;
  std::unique_ptr<app::TForm1> form;
};

class ProgramTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The 24-second MJPEG/PCM AVI is long enough for the tests to act
  // while a job is still running. The 4-second MPEG-4/AAC MP4 is the input for the Pellucor path.
  static void SetUpTestSuite() {
    inputs_ = new TempDir;
    aviClip_ = inputs_->file("clip.avi");
    mp4Clip_ = inputs_->file("movie.mp4");
    ASSERT_EQ(runFfmpeg("-f lavfi -i testsrc2=size=352x288:rate=25:duration=24 -f lavfi -i "
                        "sine=frequency=440:duration=24:sample_rate=44100 -c:v mjpeg -q:v 4 -c:a pcm_s16le " +
                        shellQuote(aviClip_))
                  .exitCode,
              0);
    ASSERT_EQ(runFfmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i "
                        "sine=frequency=660:duration=4:sample_rate=44100 -c:v mpeg4 -c:a aac " +
                        shellQuote(mp4Clip_))
                  .exitCode,
              0);
    // Widgets must be created on the interface thread. If bindLibraries yields nothing, form stays
    // null and SetUp fails every test with the folder it searched.
    onUi([] {
      const std::string folder = binaryDir();
      program_.binding = app::bindLibraries(folder);
      if (!program_.binding) return;
      const app::SettingsFolders settings{folder, inputs_->file("settings")};
      app::MainWindowSetup setup{folder, settings, {}};
      // The lambda captures nothing and reads the static program_ at call time, so it uses
      // whatever binding is set when the form calls it.
      setup.applyJobOptions = [](bool fit, bool high) {
        app::applyJobOptions(*program_.binding->engine, fit, high);
      };
      program_.form = std::make_unique<app::TForm1>(setup);
      program_.dialogs = std::make_unique<app::ConversionDialogs>(program_.binding->engine.get(),
                                                                  program_.binding->pellucor.get(), settings);
      program_.form->setDialogOpener(program_.dialogs.get());
      program_.form->show();
    });
  }

  // The widgets are destroyed on the interface thread before the temporary folder holding the
  // inputs and settings is deleted.
  static void TearDownTestSuite() {
    onUi([] { program_ = Program{}; });
    delete inputs_;
  }

  void SetUp() override {
    // Every test drives the interface through xdotool, so it must be on the PATH.
    ASSERT_TRUE(haveTool("xdotool")) << "xdotool";
    ASSERT_NE(program_.form, nullptr) << "the program's libraries in " << binaryDir();
    ASSERT_TRUE(eventually([] { return program_.form->isVisible(); }));
  }

  // Returns the first visible TfrmConvert, or null when none is shown; closeDialog waits for that
  // null. Only call it inside onUi or eventually.
  static app::TfrmConvert* dialog() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<app::TfrmConvert*>(window); found != nullptr && found->isVisible()) return found;
    }
    return nullptr;
  }
  template <class T>
  static T* control(const char* name) {
    // Looks up a child of the open dialog by object name. The result is null if no dialog is open
    // or no child has that name, and callers such as percentText dereference it without a check.
    app::TfrmConvert* open = dialog();
    return open != nullptr ? open->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  }
  // The visible top-level window of type T, or none; on the interface thread.
  template <class T>
  static T* shownWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<T*>(window); found != nullptr && found->isVisible()) return found;
    }
    return nullptr;
  }
  static QString percentText() { return control<QLabel>("Label_Percent")->text(); }
  static app::JobState jobState() { return dialog()->controller().jobState(); }
  // An empty name means no widget has keyboard focus.
  static std::string focusName() {
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus->objectName().toStdString() : std::string();
  }

  // Screen coordinates of the middle of widget, for xdotool.
  template <class Find>
  static std::string centreOf(Find find) {
    // A missing widget yields (-1, -1), which the EXPECT_GE below reports. The result is "x y" in
    // global screen coordinates, the form xdotool mousemove expects.
    const QPoint point = onUi([find] {
      QWidget* widget = find();
      return widget != nullptr ? widget->mapToGlobal(widget->rect().center()) : QPoint(-1, -1);
    });
    EXPECT_GE(point.x(), 0);
    return std::to_string(point.x()) + " " + std::to_string(point.y());
  }
  template <class Find>
  static void click(Find find) {
    // --sync waits until the pointer has really reached the point, so the click does not land on
    // the old position.
    xdotool("mousemove --sync " + centreOf(find) + " click 1");
  }

  // Clicks the main window's button n and waits for the dialog, its animation and its preview.
  static void openDialogWithButton(int n) {
    // n counts from 1 and buttons from 0: button 4, "AVI to DVD", is buttons[3].
    click([n] { return static_cast<QWidget*>(program_.form->buttons[n - 1]); });
    // The dialog is awaited in three stages: shown and no longer animating, then its preview
    // visible, then focus in the input edit, so the typed path goes to the right field.
    ASSERT_TRUE(eventually([] { return dialog() != nullptr && !dialog()->animating(); }));
    ASSERT_TRUE(eventually([] { return dialog()->preview()->isVisible(); }));
    ASSERT_TRUE(eventually([] { return focusName() == "Edit_InputFile"; }));
  }

  // Types path into the focused input edit; the dialog proposes the output.
  static void typeInput(const std::string& path, const std::string& proposed) {
    // Each keystroke is 15ms apart. shellQuote keeps spaces and shell characters in the path
    // intact. The test passes only once the dialog has proposed the expected output, for example
    // clip.avi → clip.avi.mpg.
    xdotool("type --delay 15 " + shellQuote(path));
    ASSERT_TRUE(eventually(
        [proposed] { return control<QLineEdit>("Edit_OutputFile")->text() == QString::fromStdString(proposed); }))
        << "output proposal " << proposed;
  }

  static void closeDialog() {
    // TransparentButton1 closes the dialog; the main window must be visible again afterwards.
    click([] { return static_cast<QWidget*>(control<QWidget>("TransparentButton1")); });
    ASSERT_TRUE(eventually([] { return dialog() == nullptr && program_.form->isVisible(); }));
  }

  // The percentage the label shows, -1 for other texts; on the interface thread.
  static int percentShown() {
    const QString text = percentText();
    // "57%" is chopped to "57" and gives 57, and "100%" gives 100. Any text without a trailing %
    // gives -1, which fails every ">=" threshold in the tests.
    return text.endsWith(QLatin1Char('%')) ? text.chopped(1).toInt() : -1;
  }

  // These statics are shared by all tests in the suite, so the single main window and its dialogs
  // carry over from one test to the next.
  static inline TempDir* inputs_ = nullptr;
  static inline std::string aviClip_;
  static inline std::string mp4Clip_;
  static inline Program program_;
};

TEST_F(ProgramTest, AviToDvdRunsWithAMovingPreviewToAStreamDvdauthorAccepts) {
  ASSERT_NO_FATAL_FAILURE(openDialogWithButton(4));  // "AVI to DVD"
  EXPECT_EQ(onUi([] { return control<QLabel>("Label_Title")->text(); }), QStringLiteral("AVI to DVD"));
  // The main window is hidden while a conversion dialog is open.
  EXPECT_FALSE(onUi([] { return program_.form->isVisible(); }));
  ASSERT_NO_FATAL_FAILURE(typeInput(aviClip_, aviClip_ + ".mpg"));
  screenshot("convert-dialog-ready.png");
  // Return in the input edit starts the conversion.
  xdotool("key Return");
  ASSERT_TRUE(eventually([] { return jobState() == app::JobState::Running; }));

  // The frames being converted change in the preview while the job runs.
  ASSERT_TRUE(eventually([] { return dialog()->preview()->framesShown() >= 2; }));
  // A copy of the current frame is kept so the next wait can see that a different frame has been
  // drawn.
  const QImage first = onUi([] { return dialog()->preview()->lastFrame(); });
  ASSERT_TRUE(eventually([&first] { return dialog()->preview()->lastFrame() != first; }));
  // The still picture stays hidden while the job runs; it is expected back once the job is idle.
  EXPECT_FALSE(onUi([] { return dialog()->preview()->pictureVisible(); }));
  ASSERT_TRUE(eventually([] { return percentShown() >= 10; }, 60s));

  // The interface answers during the job: the face drags and the preview follows.
  const QPoint dialogBefore = onUi([] { return dialog()->pos(); });
  const QPoint previewBefore = onUi([] { return dialog()->preview()->pos(); });
  const std::string grip = centreOf([] { return static_cast<QWidget*>(control<QLabel>("Label_Title")); });
  // The title label serves as the drag grip. The two relative moves add up to (20+20, 30+10) =
  // (40, 40), which is the offset both the dialog and its preview must move by.
  xdotool("mousemove --sync " + grip + " mousedown 1");
  xdotool("mousemove_relative --sync 20 30");
  xdotool("mousemove_relative --sync 20 10");
  xdotool("mouseup 1");
  ASSERT_TRUE(eventually([&] { return dialog()->pos() == dialogBefore + QPoint(40, 40); }))
      << "the dialog did not move while the job ran";
  EXPECT_EQ(onUi([] { return dialog()->preview()->pos(); }), previewBefore + QPoint(40, 40));
  const int shown = onUi([] { return percentShown(); });
  // The job may have finished during the drag, so the percentage limits are checked only while it
  // is still running.
  if (onUi([] { return jobState() == app::JobState::Running; })) {
    EXPECT_GE(shown, 10);
    EXPECT_LT(shown, 100);
  }
  screenshot("convert-dvd-midjob.png");

  ASSERT_TRUE(eventually([] { return jobState() == app::JobState::Idle; }, 180s));
  EXPECT_EQ(onUi([] { return percentText(); }), QStringLiteral("100%"));
  EXPECT_TRUE(onUi([] { return dialog()->preview()->pictureVisible(); }));
  // Unlike the ALL to AVI dialog, this one ends without a message box.
  EXPECT_EQ(onUi([] { return shownWindow<QMessageBox>(); }), nullptr);
  screenshot("convert-dvd-done.png");

  TempDir authoring;
  // The converted stream is given to DVD authoring in a scratch folder; exit code 0 means it was
  // accepted.
  const CommandResult dvd = authorDvd(authoring, aviClip_ + ".mpg", true);
  EXPECT_EQ(dvd.exitCode, 0) << dvd.output;
  closeDialog();
}

TEST_F(ProgramTest, AStopMidJobReturnsToIdleAndTheDialogStartsAgain) {
  ASSERT_NO_FATAL_FAILURE(openDialogWithButton(1));  // "AVI to MPG1"
  ASSERT_NO_FATAL_FAILURE(typeInput(aviClip_, aviClip_ + ".mpg"));
  const std::string output = inputs_->file("stopped.mpg");
  // Ctrl+A and retyping replace the proposed output path with stopped.mpg.
  click([] { return static_cast<QWidget*>(control<QLineEdit>("Edit_OutputFile")); });
  xdotool("key ctrl+a");
  xdotool("type --delay 10 " + shellQuote(output));
  xdotool("key Return");
  ASSERT_TRUE(eventually([] { return jobState() == app::JobState::Running; }));
  ASSERT_TRUE(eventually([] { return percentShown() >= 3; }, 60s));

  // While the job runs, btnConvert is the stop button.
  click([] { return static_cast<QWidget*>(control<QWidget>("btnConvert")); });
  ASSERT_TRUE(eventually([] { return jobState() == app::JobState::Idle; }));
  const QString stoppedAt = onUi([] { return percentText(); });
  // If the label still shows the same text after 300ms, no progress arrived after the stop.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(onUi([] { return percentText(); }), stoppedAt);
  EXPECT_NE(stoppedAt, QStringLiteral("100%"));
  EXPECT_EQ(onUi([] { return shownWindow<QMessageBox>(); }), nullptr) << "a message box came up";
  EXPECT_FALSE(onUi([] { return dialog()->showsCancelImages(); }));

  // And again, to the end.
  click([] { return static_cast<QWidget*>(control<QLineEdit>("Edit_OutputFile")); });
  // Return in the output edit starts the job again with the same paths.
  xdotool("key Return");
  ASSERT_TRUE(eventually([] { return jobState() == app::JobState::Running; }));
  ASSERT_TRUE(eventually([] { return jobState() == app::JobState::Idle; }, 180s));
  EXPECT_EQ(onUi([] { return percentText(); }), QStringLiteral("100%"));
  // -xerror makes ffmpeg fail on the first decoding error, so exit code 0 means the whole file
  // decodes.
  const CommandResult decoded = runCommand("ffmpeg -hide_banner -loglevel error -xerror -i " + shellQuote(output) +
                                           " -f null -");
  EXPECT_EQ(decoded.exitCode, 0) << decoded.output;
  closeDialog();
}

TEST_F(ProgramTest, TheInfoButtonDescribesTheInput) {
  ASSERT_NO_FATAL_FAILURE(openDialogWithButton(3));  // "AVI to VCD"
  ASSERT_NO_FATAL_FAILURE(typeInput(aviClip_, aviClip_ + ".mpg"));
  click([] { return static_cast<QWidget*>(control<QWidget>("btnInfo")); });
  ASSERT_TRUE(eventually([] { return shownWindow<app::TInfoDlg>() != nullptr; }));
  const QString memo = onUi([] { return shownWindow<app::TInfoDlg>()->memoText(); });
  EXPECT_TRUE(memo.startsWith(QStringLiteral("Notice:\n"))) << memo.toStdString();
  // The expected size is read from the file itself, so the check does not depend on how large
  // ffmpeg made the clip.
  EXPECT_TRUE(memo.contains(QStringLiteral("\nFile Name: clip.avi\n\nFile Size: ") +
                            QString::number(QFileInfo(QString::fromStdString(aviClip_)).size())))
      << memo.toStdString();
  EXPECT_TRUE(memo.contains(QStringLiteral("AVI"))) << memo.toStdString();
  screenshot("info-dialog.png");
  click([] { return shownWindow<app::TInfoDlg>()->findChild<QWidget*>("OKBtn"); });
  ASSERT_TRUE(eventually([] { return shownWindow<app::TInfoDlg>() == nullptr; }));
  closeDialog();
}

TEST_F(ProgramTest, AllToAviHandsAnMp4ToPellucor) {
  ASSERT_NO_FATAL_FAILURE(openDialogWithButton(6));  // "ALL to AVI"
  ASSERT_NO_FATAL_FAILURE(typeInput(mp4Clip_, mp4Clip_ + ".avi"));
  // For an MP4 input, the dialog's controller reports useQuickTime.
  EXPECT_TRUE(onUi([] { return dialog()->controller().useQuickTime(); }));
  xdotool("key Return");
  // On this path completion is reported by a "Convert completed!" box, which must be dismissed
  // before the dialog can close.
  ASSERT_TRUE(eventually(
      [] {
        auto* box = shownWindow<QMessageBox>();
        return box != nullptr && box->text() == QStringLiteral("Convert completed!");
      },
      120s));
  EXPECT_EQ(onUi([] { return percentText(); }), QStringLiteral("100%"));
  screenshot("convert-quicktime-done.png");
  click([] { return static_cast<QWidget*>(shownWindow<QMessageBox>()->button(QMessageBox::Ok)); });
  ASSERT_TRUE(eventually([] { return shownWindow<QMessageBox>() == nullptr; }));
  // The output must contain exactly one video stream and one audio stream.
  const auto streams = probeStreams(mp4Clip_ + ".avi");
  EXPECT_EQ(streamsOfType(streams, "video").size(), 1u);
  EXPECT_EQ(streamsOfType(streams, "audio").size(), 1u);
  closeDialog();
}

}  // namespace
}  // namespace quorlane::test

int main(int argc, char** argv) {
  // Defaults to the X11 platform that xdotool drives, while keeping any platform already set in
  // the environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  // QApplication is built first; it removes its own options from argv before Google Test parses
  // the rest.
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // The result stays 1 if the test thread never stores a value.
  int result = 1;
  // The tests run on their own thread so that their blocking onUi calls can be served by exec on
  // this one. Once the tests finish, a queued quit ends the event loop.
  std::thread user([&result] {
    result = RUN_ALL_TESTS();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  application.exec();
  // The thread is joined after exec returns, so result is final when it is returned.
  user.join();
  return result;
}
