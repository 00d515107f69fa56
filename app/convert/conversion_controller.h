#pragma once
// The conversion dialog's behaviour apart from its painting: which job a command opens, the output
// proposal, starting and stopping engine and QuickTime jobs, and the progress reports they send
// from their worker threads.
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/convert/conversion_command.h"
#include "app/convert/preview_playback.h"
#include "client/failure_cause.h"

namespace quorlane::client {
class EngineLibrary;
class Facade;
class PellucorLibrary;
class PellucorObject;
}  // namespace quorlane::client

namespace quorlane::app {

class ConvertView;
class MessagePresenter;
struct MessageBoxText;

enum class JobState : int32_t { Idle = 0, Running = 1, StopRequested = 2 };

struct ConversionLibraries {
  const client::EngineLibrary* engine = nullptr;      // none: engine jobs do nothing
  const client::PellucorLibrary* pellucor = nullptr;  // none: QuickTime jobs do nothing
};

class ConversionController : public QObject {
  Q_OBJECT

 public:
  ConversionController(ConversionLibraries libraries, ConvertView& view, MessagePresenter& presenter,
                       QObject* parent = nullptr);
  ~ConversionController() override;

  // Takes a command's kind (QuickTime commands keep the kind as it was), QuickTime choice and title.
  void openFor(ConversionCommand command);
  // Where the QuickTime message of outcome 1 sends the user.
  void setQuickTimeAddress(const QString& address) { quickTimeAddress_ = address; }

  int conversionKind() const { return conversionKind_; }
  bool useQuickTime() const { return useQuickTime_; }
  const QString& title() const { return title_; }
  JobState jobState() const { return static_cast<JobState>(jobState_.load()); }
  bool jobActive() const { return jobState() != JobState::Idle; }

  // The input edit changed: proposes the output for an existing file.
  void inputChanged(const QString& input);
  // The mouse went down on the convert button.
  void convertPressed();
  // The convert button: starts a job when idle, asks a running one to stop.
  void convertClicked();
  // The close button's question. False: the dialog stays open. True: closing may go on; a running
  // job was asked to stop and closing waits for it (stopWaitNeeded).
  bool confirmClose();
  bool stopWaitNeeded() const { return stopWaitNeeded_; }
  // A double-click on the preview: between jobs plays the input there, pauses, resumes.
  void previewDoubleClicked();
  // Stops and closes the preview's playback, showing the welcome picture again.
  void stopPlayback();
  const PreviewPlayback& playback() const { return playback_; }
  // Releases the playback, the engine facade and the QuickTime object (stopping what still runs)
  // and the engine's diagnostic texts.
  void releaseObjects();

  // The callbacks handed to the libraries; context is the controller. They touch no control.
  static uint8_t jobProgress(int32_t percent, intptr_t context);
  static void engineDiagnostic(intptr_t context, const char* text);
  static void quickTimeProgress(intptr_t context, const int32_t* report);

 signals:
  // Queued from the worker threads to the interface thread.
  void jobReported(int percent, int stateAsRead);
  void quickTimeReported(int kind, int value);
  // The dialog went back to idle.
  void jobEnded();

 private:
  void onJobReport(int percent, int stateAsRead);
  void onQuickTimeReport(int kind, int value);
  void stopRunningJob();
  void startQuickTimeJob();
  void startEngineJob();
  bool startEngineConversion(const std::string& input, const std::string& output);
  void enterRunning();
  // Shows the box of a failed engine job with the real cause, when known, below its text.
  void informFailure(MessageBoxText message);
  void returnToIdle();
  void setState(JobState state) { jobState_.store(static_cast<int32_t>(state)); }

  ConversionLibraries libraries_;
  ConvertView& view_;
  MessagePresenter& presenter_;
  QString quickTimeAddress_;
  int conversionKind_ = 0;
  bool useQuickTime_ = false;
  bool jobOnQuickTime_ = false;  // the running job went to the QuickTime library
  QString title_;
  std::atomic<int32_t> jobState_{0};
  bool stopWaitNeeded_ = false;
  std::unique_ptr<client::Facade> engine_;
  client::FailureCauses causes_;  // of the engine job that runs or ran last
  std::string jobOutput_;         // the output of that job
  std::unique_ptr<client::PellucorObject> quickTime_;
  PreviewPlayback playback_;
};

static_assert(std::atomic<int32_t>::is_always_lock_free);

}  // namespace quorlane::app
