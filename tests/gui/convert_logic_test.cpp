// The conversion dialog's behaviour, through its controller and a plain view: which job each
// command opens, the output proposal, the engine and QuickTime paths with their messages, and the
// progress reports arriving from worker threads.
#include <gtest/gtest.h>

#include <QFile>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/convert/conversion_controller.h"
#include "app/convert/convert_messages.h"
#include "app/convert/convert_view.h"
#include "app/convert/output_proposal.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/test_support.h"

namespace quorlane::test {
namespace {

using app::ConversionCommand;
using app::JobState;
using app::MessageIcon;

// Stores whatever the controller sets, so tests read the fields directly. The initial values match
// a freshly opened dialog: "0/100", progress 0, info enabled and the picture shown.
class PlainView final : public app::ConvertView {
 public:
  QString inputPath() const override { return input; }
  QString outputPath() const override { return output; }
  void setOutputPath(const QString& path) override { output = path; }
  void setPercentText(const QString& text) override { percent = text; }
  void setProgress(int value) override { progress = value; }
  void setInfoEnabled(bool enabled) override { infoEnabled = enabled; }
  void showCancelImages(bool cancel) override { cancelImages = cancel; }
  void setPreviewPictureVisible(bool visible) override { pictureVisible = visible; }
  const QuorlanePreviewSink* previewSink() const override { return &sink; }
  // Engine-path messages are expected with this owner, while the QuickTime-path messages are shown
  // with a null owner.
  QWidget* messageOwner() override { return &owner; }

  QString input;
  QString output;
  QString percent = QStringLiteral("0/100");
  int progress = 0;
  bool infoEnabled = true;
  bool cancelImages = false;
  bool pictureVisible = true;
  // A sink whose first callback always answers 1 and whose second ignores the frame it is given.
  QuorlanePreviewSink sink{0, [](intptr_t) -> uint8_t { return 1; },
                           [](intptr_t, const uint8_t*, int32_t, int32_t, int32_t, uint8_t) {}};
  QWidget owner;
};

class ConvertLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the shared scripts and call logs, then checks that both scripted libraries were
    // loaded.
    libraries().reset();
    ASSERT_NE(libraries().engine, nullptr);
    ASSERT_NE(libraries().pellucor, nullptr);
  }

  static const ScriptedLibraries& libraries() { return ScriptedLibraries::get(); }

  app::ConversionController& controllerFor(ConversionCommand command) {
    // A new controller replaces the old one, which is destroyed only after the new one exists. It
    // is bound to view_ and presenter_, which must outlive it.
    controller_ = std::make_unique<app::ConversionController>(
        app::ConversionLibraries{libraries().engine.get(), libraries().pellucor.get()}, view_, presenter_);
    // Set before openFor; the outcome-1 QuickTime message ends with this address.
    controller_->setQuickTimeAddress(QStringLiteral("https://example.org/quicktime"));
    controller_->openFor(command);
    return *controller_;
  }

  // A file that exists, in the test's folder.
  QString existingFile(const std::string& name) {
    const std::string path = folder_.file(name);
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return QString::fromStdString(path);
  }

  // Presses and clicks the convert button as the mouse does.
  void clickConvert() {
    // Both calls are made, as a mouse press and release would. The same pair starts an idle job
    // and asks a running one to stop.
    controller_->convertPressed();
    controller_->convertClicked();
  }

  std::string engineCalls() const { return libraries().engineCalls(); }
  std::string pellucorCalls() const { return libraries().pellucorCalls(); }

  void startEngineJob(ConversionCommand command, const std::string& inputName) {
    controllerFor(command);
    // The path goes to both the view and inputChanged, so an output is proposed before the click.
    view_.input = existingFile(inputName);
    controller_->inputChanged(view_.input);
    clickConvert();
    ASSERT_EQ(controller_->jobState(), JobState::Running);
  }

  TempDir folder_;
  PlainView view_;
  RecordingPresenter presenter_;
  // Declared last so it is destroyed before the view and presenter it refers to.
  std::unique_ptr<app::ConversionController> controller_;
};

// ---- Opening ---------------------------------------------------------------------------------

struct OpeningCase {
  ConversionCommand command;
  // The fixture opens as AviToDvd, kind 4, before reopening, so the MOV and SWF rows show that
  // openFor leaves the kind unchanged there.
  int kind;  // after opening from kind 4 (the QuickTime commands keep it)
  bool useQuickTime;
  const char* title;
  const char* openFilter;
  const char* saveFilter;
  const char* suffix;
};

TEST_F(ConvertLogicTest, EachCommandOpensItsKindTitleFiltersAndSuffix) {
  const OpeningCase cases[] = {
      {ConversionCommand::AviToMpg1, 0, false, "AVI to MPG1", "*.avi;;*.*", "*.mpg;;*.*", "mpg"},
      {ConversionCommand::AviToMpg2, 2, false, "AVI to MPG2", "*.avi;;*.*", "*.mpg;;*.*", "mpg"},
      {ConversionCommand::AviToVcd, 1, false, "AVI to VCD", "*.AVI;;*.*", "*.mpg;;*.*", "mpg"},
      {ConversionCommand::AviToSvcd, 3, false, "AVI to SVCD", "*.avi;;*.*", "*.mpg;;*.*", "mpg"},
      {ConversionCommand::AviToDvd, 4, false, "AVI to DVD", "*.AVI;;*.*", "*.MPG;;*.*", "mpg"},
      {ConversionCommand::AllToDivx, 101, false, "ALL to DivX",
       "All Files (*.*);;*.AVI;;*.SWF;;*.WMV;;*.ASF;;*.MPG;;*.MOV;;*.MP4", "*.AVI", "avi"},
      {ConversionCommand::AllToAvi, 100, false, "ALL to AVI",
       "All Files (*.*);;*.SWF;;*.WMV;;*.ASF;;*.MPG;;*.MOV;;*.MP4", "*.AVI", "avi"},
      {ConversionCommand::MovToAvi, 4, true, "MOV to AVI", "*.MOV;;*.*", "*.AVI;;*.*", "AVI"},
      {ConversionCommand::SwfToAvi, 4, true, "SWF to AVI", "*.SWF;;*.*", "*.AVI;;*.*", "AVI"},
  };
  for (const OpeningCase& c : cases) {
    SCOPED_TRACE(c.title);
    app::ConversionController& controller = controllerFor(ConversionCommand::AviToDvd);
    // Reopening the same controller must fully reset the kind, title and QuickTime flag to the new
    // command's values.
    controller.openFor(c.command);
    EXPECT_EQ(controller.conversionKind(), c.kind);
    EXPECT_EQ(controller.useQuickTime(), c.useQuickTime);
    EXPECT_EQ(controller.title(), QString::fromLatin1(c.title));
    const app::CommandOpening& opening = app::openingFor(c.command);
    // The filters come out in ";;"-separated form, with each command's pattern case kept as
    // written.
    EXPECT_EQ(app::qtFileFilter(opening.openFilter), QString::fromLatin1(c.openFilter));
    EXPECT_EQ(app::qtFileFilter(opening.saveFilter), QString::fromLatin1(c.saveFilter));
    EXPECT_EQ(opening.defaultSuffix, QString::fromLatin1(c.suffix));
  }
}

// ---- Output proposal -------------------------------------------------------------------------

struct ProposalCase {
  ConversionCommand command;
  const char* inputName;
  // The extension is not replaced: "clip.avi" becomes "clip.avi.mpg".
  const char* appended;  // what follows the whole input name; nullptr: no proposal
  bool useQuickTime;
};

TEST_F(ConvertLogicTest, ProposesTheOutputFromAnExistingInput) {
  const ProposalCase cases[] = {
      {ConversionCommand::AviToMpg1, "clip.avi", ".mpg", false},
      {ConversionCommand::AviToDvd, "clip.AVI", ".mpg", false},
      {ConversionCommand::AllToAvi, "clip.MP4", ".avi", true},
      {ConversionCommand::AllToAvi, "clip.mp4", ".avi", true},
      {ConversionCommand::AllToAvi, "clip.Mov", ".avi", true},
      {ConversionCommand::AllToAvi, "clip.SWF", ".avi", true},
      {ConversionCommand::AllToAvi, "clip.WMV", ".avi", false},
      {ConversionCommand::AllToDivx, "clip.mp4", ".avi", false},
      {ConversionCommand::MovToAvi, "clip.mov", ".avi", true},
  };
  for (const ProposalCase& c : cases) {
    SCOPED_TRACE(c.inputName);
    app::ConversionController& controller = controllerFor(c.command);
    // Cleared so that a proposal left by the previous case cannot pass this one.
    view_.output.clear();
    const QString input = existingFile(c.inputName);
    controller.inputChanged(input);
    EXPECT_EQ(view_.output, input + QString::fromLatin1(c.appended));
    // For AllToAvi the QuickTime path is chosen by extension in any case: mp4, mov and swf take
    // it, wmv does not. AllToDivx never takes it, and MovToAvi always does.
    EXPECT_EQ(controller.useQuickTime(), c.useQuickTime);
  }
}

TEST_F(ConvertLogicTest, ProposesNothingForAMissingFileOrAFolder) {
  app::ConversionController& controller = controllerFor(ConversionCommand::AllToAvi);
  view_.output = QStringLiteral("kept");
  // Neither a missing file nor a folder changes the output or sets the QuickTime flag.
  controller.inputChanged(QString::fromStdString(folder_.file("missing.mp4")));
  controller.inputChanged(QString::fromStdString(folder_.path().string()));
  EXPECT_EQ(view_.output, QStringLiteral("kept"));
  EXPECT_FALSE(controller.useQuickTime());
}

// ---- Engine path -----------------------------------------------------------------------------

TEST_F(ConvertLogicTest, DivxRefusesQuickTimeAndFlashBeforeAnythingIsCreated) {
  // Any case of .mov, and .swf, is refused at convert time straight from the view's input;
  // inputChanged is not called here.
  for (const char* name : {"clip.MOV", "clip.mov", "clip.swf"}) {
    SCOPED_TRACE(name);
    presenter_.shown.clear();
    controllerFor(ConversionCommand::AllToDivx);
    view_.input = existingFile(name);
    clickConvert();
    ASSERT_EQ(presenter_.shown.size(), 1);
    EXPECT_EQ(presenter_.shown[0].message.text,
              QStringLiteral("This is a QuickTime MOV or Flash SWF file, Please choose \"All to AVI\" to convert it."));
    EXPECT_EQ(presenter_.shown[0].message.caption, QStringLiteral("Stop"));
    EXPECT_EQ(presenter_.shown[0].message.icon, MessageIcon::Information);
    EXPECT_EQ(controller_->jobState(), JobState::Idle);
  }
  // The refusal comes before any facade exists, so neither library logs a call.
  EXPECT_EQ(libraries().engineFacades(), 0);
  EXPECT_EQ(engineCalls(), "");
  EXPECT_EQ(pellucorCalls(), "");
}

TEST_F(ConvertLogicTest, AnInputTheEngineCannotOpenShowsConvertErrorAndStartsNothing) {
  // With this script, mediaOpen fails, as the logged calls and the message show.
  libraries().engineScript(0, 1, nullptr);
  controllerFor(ConversionCommand::AviToVcd);
  view_.input = existingFile("text.avi");
  // Set by hand, since inputChanged is not called in this test.
  view_.output = view_.input + QStringLiteral(".mpg");
  clickConvert();
  ASSERT_EQ(presenter_.shown.size(), 1);
  EXPECT_EQ(presenter_.shown[0].message.text, QStringLiteral("Convert error!"));
  EXPECT_EQ(presenter_.shown[0].message.caption, QStringLiteral("Error"));
  EXPECT_EQ(presenter_.shown[0].message.icon, MessageIcon::Error);
  EXPECT_EQ(view_.percent, QStringLiteral("0/100"));
  EXPECT_EQ(controller_->jobState(), JobState::Idle);
  // Nothing past the failed open is called.
  EXPECT_EQ(engineCalls(), "newFacade()\nmediaOpen(" + view_.input.toStdString() + ")\n");
}

struct StartFailureCase {
  ConversionCommand command;
  const char* inputName;
  const char* message;
  const char* calls;  // after mediaOpen; IN and OUT stand for the paths
};

TEST_F(ConvertLogicTest, AConversionThatCannotStartNamesItsTarget) {
  const StartFailureCase cases[] = {
      {ConversionCommand::AviToDvd, "clip.avi", "error convert to mpeg", "selectPreset(4,1)\nconvertToMpeg(IN,OUT)\n"},
      {ConversionCommand::AviToMpg1, "clip.avi", "error convert to mpeg", "selectPreset(0,1)\nconvertToMpeg(IN,OUT)\n"},
      {ConversionCommand::AllToAvi, "clip.wmv", "error convert to avi", "convertToAvi(IN,OUT)\n"},
      {ConversionCommand::AllToDivx, "clip.wmv", "error convert to divx", "convertToDivx(IN,OUT)\n"},
  };
  for (const StartFailureCase& c : cases) {
    SCOPED_TRACE(c.message);
    // The old controller is reset before the log is cleared, so anything it does on destruction
    // does not land in this case's log.
    controller_.reset();
    libraries().reset();
    // With this script the open succeeds and the conversion's start fails.
    libraries().engineScript(1, 0, nullptr);
    presenter_.shown.clear();
    controllerFor(c.command);
    view_.input = existingFile(c.inputName);
    view_.output = QString::fromStdString(folder_.file("out"));
    clickConvert();
    ASSERT_EQ(presenter_.shown.size(), 1);
    EXPECT_EQ(presenter_.shown[0].message.text, QString::fromLatin1(c.message));
    // Start failures use the lowercase caption "error" and no icon, unlike the open failure.
    EXPECT_EQ(presenter_.shown[0].message.caption, QStringLiteral("error"));
    EXPECT_EQ(presenter_.shown[0].message.icon, MessageIcon::None);
    EXPECT_EQ(view_.percent, QStringLiteral("0/100"));
    EXPECT_EQ(controller_->jobState(), JobState::Idle);
    QString calls = QString::fromLatin1(c.calls);
    // The preset follows the kind, 4 for AviToDvd and 0 for AviToMpg1. The avi and divx kinds
    // select no preset.
    calls.replace(QStringLiteral("IN"), view_.input).replace(QStringLiteral("OUT"), view_.output);
    EXPECT_EQ(engineCalls(), "newFacade()\nmediaOpen(" + view_.input.toStdString() + ")\n" + calls.toStdString());
  }
}

TEST_F(ConvertLogicTest, AJobRunsToOneHundredWithReportsFromItsWorker) {
  startEngineJob(ConversionCommand::AviToDvd, "clip.avi");
  EXPECT_EQ(view_.percent, QStringLiteral("Loading..."));
  EXPECT_TRUE(view_.cancelImages);
  EXPECT_FALSE(view_.infoEnabled);
  EXPECT_FALSE(view_.pictureVisible);
  const std::string input = view_.input.toStdString();
  EXPECT_EQ(engineCalls(), "newFacade()\nmediaOpen(" + input + ")\nselectPreset(4,1)\nconvertToMpeg(" + input + "," +
                               input + ".mpg)\n");

  // The answer 1 lets the job go on. The report is made on another thread, so the view changes
  // only later.
  EXPECT_EQ(libraries().reportFromWorker(37), 1);
  ASSERT_TRUE(waitFor([&] { return view_.progress == 37; }));
  EXPECT_EQ(view_.percent, QStringLiteral("37%"));
  EXPECT_EQ(controller_->jobState(), JobState::Running);

  // 100 ends the job; the view goes back to its idle look, and no message is shown.
  EXPECT_EQ(libraries().reportFromWorker(100), 1);
  ASSERT_TRUE(waitFor([&] { return controller_->jobState() == JobState::Idle; }));
  EXPECT_EQ(view_.percent, QStringLiteral("100%"));
  EXPECT_EQ(view_.progress, 100);
  EXPECT_FALSE(view_.cancelImages);
  EXPECT_TRUE(view_.infoEnabled);
  EXPECT_TRUE(view_.pictureVisible);
  EXPECT_TRUE(presenter_.shown.isEmpty());
}

TEST_F(ConvertLogicTest, StoppingAJobReturnsToIdleAtTheNextReportWithoutAMessage) {
  startEngineJob(ConversionCommand::AviToMpg2, "clip.avi");
  EXPECT_EQ(libraries().reportFromWorker(20), 1);
  ASSERT_TRUE(waitFor([&] { return view_.percent == QStringLiteral("20%"); }));

  // A click during a job asks it to stop, and the cancel pictures go away at once.
  clickConvert();
  EXPECT_EQ(controller_->jobState(), JobState::StopRequested);
  EXPECT_FALSE(view_.cancelImages);
  // Until the job has seen its stop request a second start waits.
  clickConvert();
  EXPECT_EQ(controller_->jobState(), JobState::StopRequested);
  EXPECT_EQ(libraries().engineFacades(), 1);

  // The next report is answered 0, the stop. The view keeps the last shown value, 20%, and never
  // shows this report's 21.
  EXPECT_EQ(libraries().reportFromWorker(21), 0);
  ASSERT_TRUE(waitFor([&] { return controller_->jobState() == JobState::Idle; }));
  EXPECT_EQ(view_.percent, QStringLiteral("20%"));
  EXPECT_EQ(view_.progress, 20);
  EXPECT_TRUE(view_.infoEnabled);
  EXPECT_TRUE(view_.pictureVisible);
  EXPECT_TRUE(presenter_.shown.isEmpty());

  // The dialog starts again with the same facade.
  clickConvert();
  EXPECT_EQ(controller_->jobState(), JobState::Running);
  EXPECT_EQ(libraries().engineFacades(), 1);
}

TEST_F(ConvertLogicTest, AFailedJobShowsTheWarningAndStops) {
  startEngineJob(ConversionCommand::AviToSvcd, "clip.avi");
  EXPECT_EQ(libraries().reportFromWorker(55), 1);
  // A -1 report is answered 0; the warning is shown with the view's owner, and the percent keeps
  // its last value of 55%.
  EXPECT_EQ(libraries().reportFromWorker(-1), 0);
  ASSERT_TRUE(waitFor([&] { return controller_->jobState() == JobState::Idle; }));
  ASSERT_EQ(presenter_.shown.size(), 1);
  const app::MessageBoxText& message = presenter_.shown[0].message;
  EXPECT_EQ(message.text, QStringLiteral("Can not complete the converting.\nPlease check if the input file is really "
                                         "AVI format.\nTry convert it to AVI with 'ALL to AVI' or 'ALL to DivX' first.\n"));
  EXPECT_EQ(message.caption, QStringLiteral("Tarvex Video Convert"));
  EXPECT_EQ(message.icon, MessageIcon::Warning);
  EXPECT_EQ(presenter_.shown[0].owner, &view_.owner);
  EXPECT_EQ(view_.percent, QStringLiteral("55%"));
  EXPECT_FALSE(view_.cancelImages);
  EXPECT_TRUE(view_.infoEnabled);
  EXPECT_TRUE(view_.pictureVisible);
}

TEST_F(ConvertLogicTest, AFailureShowsTheRealCauseBelowItsMessage) {
  // Each pass builds a new controller after resetting the libraries. The progress line sent first
  // is never taken as a cause.
  const std::string warning = app::messages::jobFailed().text.toStdString();
  for (const bool noSpace : {true, false}) {
    SCOPED_TRACE(noSpace ? "no space" : "no cause");
    controller_.reset();
    libraries().reset();
    presenter_.shown.clear();
    startEngineJob(ConversionCommand::AviToDvd, "clip.avi");
    const std::string cause = view_.output.toStdString() + ".m2v: " + std::strerror(ENOSPC);
    EXPECT_TRUE(libraries().diagnosticFromWorker("Video: 3% - frame 1 of 30."));
    if (noSpace) {
      // A line naming the output's .m2v with the no-space error is appended right after the
      // warning's text, with no separator added.
      EXPECT_TRUE(libraries().diagnosticFromWorker(cause));
    }
    EXPECT_EQ(libraries().reportFromWorker(-1), 0);
    ASSERT_TRUE(waitFor([&] { return controller_->jobState() == JobState::Idle; }));
    ASSERT_EQ(presenter_.shown.size(), 1);
    EXPECT_EQ(presenter_.shown[0].message.text.toStdString(), noSpace ? warning + cause : warning);
    EXPECT_EQ(presenter_.shown[0].message.caption, app::messages::jobFailed().caption);
  }
  // A start that fails for a missing output folder names it below its own text.
  libraries().engineScript(1, 0, nullptr);
  presenter_.shown.clear();
  view_.output = QString::fromStdString(folder_.file("gone/out.mpg"));
  clickConvert();
  ASSERT_EQ(presenter_.shown.size(), 1);
  EXPECT_EQ(presenter_.shown[0].message.text.toStdString(),
            "error convert to mpeg\nThe output folder does not exist: " + folder_.file("gone"));
  // Released, the controller takes no more texts.
  controller_.reset();
  // Once the controller is gone, worker texts are refused.
  EXPECT_FALSE(libraries().diagnosticFromWorker("late.mpg: No space left on device"));
}

TEST_F(ConvertLogicTest, ReleasingAnEarlierDialogKeepsTheTextsOfALaterOne) {
  startEngineJob(ConversionCommand::AviToDvd, "first.avi");
  // Moving leaves controller_ empty, so the next job gets a second controller while the first
  // still exists.
  auto earlier = std::move(controller_);
  startEngineJob(ConversionCommand::AviToDvd, "second.avi");
  earlier.reset();
  // Releasing the earlier controller must not stop texts reaching the later one.
  EXPECT_TRUE(libraries().diagnosticFromWorker("Video: 3% - frame 1 of 30."));
  controller_.reset();
  EXPECT_FALSE(libraries().diagnosticFromWorker("Video: 4% - frame 2 of 30."));
}

TEST_F(ConvertLogicTest, ClosingDuringAJobAsksFirst) {
  startEngineJob(ConversionCommand::AviToDvd, "clip.avi");
  presenter_.confirmAnswer = false;
  EXPECT_FALSE(controller_->confirmClose());
  ASSERT_EQ(presenter_.questions.size(), 1);
  EXPECT_EQ(presenter_.questions[0], QStringLiteral("Sure|Stop the converting?"));
  EXPECT_EQ(controller_->jobState(), JobState::Running);
  // After the "no", the job still gets the answer 1.
  EXPECT_EQ(libraries().reportFromWorker(40), 1);

  presenter_.confirmAnswer = true;
  EXPECT_TRUE(controller_->confirmClose());
  // An engine job must see the stop through its next report before the dialog may close.
  EXPECT_TRUE(controller_->stopWaitNeeded());
  EXPECT_EQ(controller_->jobState(), JobState::StopRequested);
  EXPECT_EQ(libraries().reportFromWorker(41), 0);

  controller_->releaseObjects();
  // releaseObjects releases the facade, which the engine's call log records.
  EXPECT_NE(engineCalls().find("release()"), std::string::npos);
}

TEST_F(ConvertLogicTest, ClosingWhenIdleAsksNothing) {
  controllerFor(ConversionCommand::AviToDvd);
  EXPECT_TRUE(controller_->confirmClose());
  // With no job running there is nothing to wait for.
  EXPECT_FALSE(controller_->stopWaitNeeded());
  EXPECT_TRUE(presenter_.questions.isEmpty());
}

// ---- QuickTime path --------------------------------------------------------------------------

class QuickTimeLogicTest : public ConvertLogicTest {
 protected:
  void startQuickTimeJob() {
    // AllToAvi with an .mp4 input takes the QuickTime path, so convert goes to pellucor and not to
    // the engine.
    controllerFor(ConversionCommand::AllToAvi);
    view_.input = existingFile("movie.mp4");
    controller_->inputChanged(view_.input);
    ASSERT_TRUE(controller_->useQuickTime());
    clickConvert();
    ASSERT_EQ(controller_->jobState(), JobState::Running);
  }
};

TEST_F(QuickTimeLogicTest, AllToAviHandsAnMp4ToPellucor) {
  startQuickTimeJob();
  const std::string input = view_.input.toStdString();
  // Checked, files set to the input and input plus ".avi", drawn into the preview window, then
  // started.
  EXPECT_EQ(pellucorCalls(), "newObject()\ncheck(" + input + ")\nsetFiles(" + input + "," + input +
                                 ".avi)\nsetWindow(preview)\nstart()\n");
  EXPECT_EQ(engineCalls(), "");
  EXPECT_TRUE(view_.cancelImages);
  EXPECT_FALSE(view_.infoEnabled);
  EXPECT_FALSE(view_.pictureVisible);

  // A kind-1 report carries progress in hundredths of a percent: 4250 shows as 42, and 10000 as
  // 100.
  libraries().quickTimeReportFromWorker(1, 4250);
  ASSERT_TRUE(waitFor([&] { return view_.progress == 42; }));
  EXPECT_EQ(view_.percent, QStringLiteral("42%"));
  libraries().quickTimeReportFromWorker(1, 10000);
  ASSERT_TRUE(waitFor([&] { return view_.progress == 100; }));
  EXPECT_EQ(view_.percent, QStringLiteral("100%"));
  EXPECT_TRUE(view_.pictureVisible);
}

TEST_F(QuickTimeLogicTest, AFileThatIsNotQuickTimeIsRefused) {
  // With this script, check fails, so nothing after it is called.
  libraries().pellucorScript(0, 1);
  controllerFor(ConversionCommand::MovToAvi);
  view_.input = existingFile("fake.mov");
  clickConvert();
  ASSERT_EQ(presenter_.shown.size(), 1);
  EXPECT_EQ(presenter_.shown[0].message.text, QStringLiteral("This is not a QuickTime MOV/MP4 format file."));
  EXPECT_EQ(presenter_.shown[0].message.caption, QStringLiteral("Stop"));
  EXPECT_EQ(presenter_.shown[0].message.icon, MessageIcon::Error);
  EXPECT_EQ(presenter_.shown[0].owner, nullptr);
  EXPECT_EQ(controller_->jobState(), JobState::Idle);
  EXPECT_EQ(pellucorCalls(), "newObject()\ncheck(" + view_.input.toStdString() + ")\n");
}

struct OutcomeCase {
  int outcome;
  const char* text;  // start of the text
  const char* caption;
  MessageIcon icon;
};

// Each pass starts a fresh controller; the 3000 progress shows as 30% and stays after the end
// report.
TEST_F(QuickTimeLogicTest, EachOutcomeEndsTheJobWithItsMessage) {
  const OutcomeCase cases[] = {
      {0, "Convert completed!", "Info", MessageIcon::Information},
      {1, "This file needs QuickTime to be converted.\nPlease download QuickTime from https://example.org/quicktime",
       "Stop", MessageIcon::Error},
      {2, "Minimum installation of QuickTime find. \nTarvex Video Convert need at least <Recommended> install of "
          "QuickTime.\nPlease install QuickTime again with <Recommended> or <Full> install type.",
       "Stop", MessageIcon::Error},
      {3, "Convert error!", "Error", MessageIcon::Error},
      {4, "Open the MOV file failed!", "Error", MessageIcon::Error},
      {5, "Open the MOV file failed!", "Error", MessageIcon::Error},
      {6, "Initialize error!", "Error", MessageIcon::Error},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.outcome);
    presenter_.shown.clear();
    startQuickTimeJob();
    libraries().quickTimeReportFromWorker(1, 3000);
    // A kind-2 report is the job's end, with its outcome number choosing the message.
    libraries().quickTimeReportFromWorker(2, c.outcome);
    ASSERT_TRUE(waitFor([&] { return controller_->jobState() == JobState::Idle; }));
    ASSERT_EQ(presenter_.shown.size(), 1);
    EXPECT_TRUE(presenter_.shown[0].message.text.startsWith(QString::fromLatin1(c.text)))
        << presenter_.shown[0].message.text.toStdString();
    EXPECT_EQ(presenter_.shown[0].message.caption, QString::fromLatin1(c.caption));
    EXPECT_EQ(presenter_.shown[0].message.icon, c.icon);
    EXPECT_EQ(presenter_.shown[0].owner, nullptr);
    EXPECT_EQ(view_.percent, QStringLiteral("30%"));
    EXPECT_FALSE(view_.cancelImages);
    EXPECT_TRUE(view_.infoEnabled);
  }
}

TEST_F(QuickTimeLogicTest, AStartThatFailsReportsItsEndAfterTheStart) {
  // With this script, start fails. The end still arrives after the start returns, giving the same
  // message as outcome 6.
  libraries().pellucorScript(1, 0);
  startQuickTimeJob();
  ASSERT_TRUE(waitFor([&] { return controller_->jobState() == JobState::Idle; }));
  ASSERT_EQ(presenter_.shown.size(), 1);
  EXPECT_EQ(presenter_.shown[0].message.text, QStringLiteral("Initialize error!"));
}

TEST_F(QuickTimeLogicTest, StoppingEndsTheJobAtOnceAndIgnoresLateReports) {
  startQuickTimeJob();
  libraries().quickTimeReportFromWorker(1, 1500);
  ASSERT_TRUE(waitFor([&] { return view_.progress == 15; }));
  // A report sent just before the stop is still on its way when the stop returns.
  libraries().quickTimeReportFromWorker(2, 0);
  clickConvert();
  // Unlike the engine path, a stop here ends the job at once, without waiting for a report.
  EXPECT_EQ(controller_->jobState(), JobState::Idle);
  EXPECT_TRUE(view_.infoEnabled);
  EXPECT_TRUE(view_.pictureVisible);
  EXPECT_FALSE(view_.cancelImages);
  EXPECT_NE(pellucorCalls().find("stop()"), std::string::npos);
  // Lets queued events run, so a late report would have reached the controller by the checks
  // below.
  QTest::qWait(20);
  EXPECT_TRUE(presenter_.shown.isEmpty());
  EXPECT_EQ(view_.percent, QStringLiteral("15%"));
}

TEST_F(QuickTimeLogicTest, ClosingDuringAQuickTimeJobStopsItAtOnce) {
  startQuickTimeJob();
  EXPECT_TRUE(controller_->confirmClose());
  // The stop ends a QuickTime job at once, so closing needs no wait.
  EXPECT_FALSE(controller_->stopWaitNeeded());
  EXPECT_EQ(controller_->jobState(), JobState::Idle);
  EXPECT_NE(pellucorCalls().find("stop()"), std::string::npos);
}

}  // namespace
}  // namespace quorlane::test
