/*
 * Drives conversion jobs for a ConvertView. A command sets the kind, the QuickTime choice and the
 * title. The convert button starts an engine or QuickTime job, or asks a running one to stop. The
 * libraries call static callbacks on their worker threads, and these re-emit each report as a
 * queued signal, so the dialog is only updated on the controller's thread. The atomic jobState_ is
 * the one value both threads share: Idle, then Running, then either back to Idle or through
 * StopRequested to Idle. An engine job only learns of a stop through the return value of its next
 * progress callback.
 */
#include "app/convert/conversion_controller.h"

#include <QFileInfo>
#include <utility>

#include "app/convert/convert_messages.h"
#include "app/convert/convert_view.h"
#include "app/convert/output_proposal.h"
#include "client/engine_binding.h"
#include "client/pellucor_binding.h"

namespace quorlane::app {
namespace {

// The progress text shown whenever a job cannot start.
const QString kNoProgress = QStringLiteral("0/100");

QString percentText(int percent) { return QString::asprintf("%d%%", percent); }

}  // namespace

ConversionController::ConversionController(ConversionLibraries libraries, ConvertView& view,
                                           MessagePresenter& presenter, QObject* parent)
    : QObject(parent), libraries_(libraries), view_(view), presenter_(presenter), playback_(libraries.engine) {
  // Queued connections make the slots run on the controller's thread even though the signals are
  // emitted from library threads.
  connect(this, &ConversionController::jobReported, this, &ConversionController::onJobReport, Qt::QueuedConnection);
  connect(this, &ConversionController::quickTimeReported, this, &ConversionController::onQuickTimeReport,
          Qt::QueuedConnection);
}

// Releasing here as well means a controller torn down mid-job still stops and joins its job before
// its members go.
ConversionController::~ConversionController() { releaseObjects(); }

void ConversionController::openFor(ConversionCommand command) {
  const CommandOpening& opening = openingFor(command);
  // A command without a kind leaves the previous kind in place.
  if (opening.kind) conversionKind_ = *opening.kind;
  useQuickTime_ = opening.useQuickTime;
  title_ = QString::fromLatin1(commandCaption(command));
}

void ConversionController::inputChanged(const QString& input) {
  // Text that does not name an existing file is ignored, which covers each keystroke while a path
  // is still being typed.
  if (!QFileInfo(input).isFile()) return;
  // Only "All to AVI" picks its library from the input, and never while a job runs, so the running
  // job's choice stays fixed.
  if (!jobActive() && conversionKind_ == kKindAllToAvi) useQuickTime_ = isQuickTimeInput(input);
  const QString output = proposedOutput(input, title_, useQuickTime_);
  if (!output.isEmpty()) view_.setOutputPath(output);
}

void ConversionController::convertPressed() {
  // The "Loading..." text appears on mouse-down, before the click starts the job.
  if (!jobActive()) view_.setPercentText(QStringLiteral("Loading..."));
}

void ConversionController::convertClicked() {
  switch (jobState()) {
    case JobState::Running: stopRunningJob(); return;
    // The stopped job has not seen its stop request yet: a second job must wait for it.
    case JobState::StopRequested: return;
    case JobState::Idle: break;
  }
  // Any preview playback is closed first so the job can use the preview window.
  stopPlayback();
  if (useQuickTime_) {
    startQuickTimeJob();
  } else {
    startEngineJob();
  }
}

void ConversionController::stopRunningJob() {
  // A QuickTime job stops at once. An engine job is only flagged; its next progress callback
  // returns 0 and the queued report then brings the dialog back to idle.
  if (jobOnQuickTime_) {
    quickTime_->stop();
    returnToIdle();
    return;
  }
  setState(JobState::StopRequested);
  view_.showCancelImages(false);
}

void ConversionController::startQuickTimeJob() {
  // The QuickTime object is made on the first QuickTime job and kept for later ones; without the
  // library or an object, only "0/100" is shown.
  if (!quickTime_) {
    ::Pellucor* object = libraries_.pellucor != nullptr ? libraries_.pellucor->newObject() : nullptr;
    if (object == nullptr) {
      view_.setPercentText(kNoProgress);
      return;
    }
    quickTime_ = std::make_unique<client::PellucorObject>(object);
  }
  const std::string input = view_.inputPath().toStdString();
  // A file the library does not accept gets a message box with no owner window.
  if (!quickTime_->check(input)) {
    view_.setPercentText(kNoProgress);
    presenter_.inform(messages::notQuickTime(), nullptr);
    return;
  }
  view_.setInfoEnabled(false);
  quickTime_->setFiles(input, view_.outputPath().toStdString());
  quickTime_->setWindow(view_.previewSink(), &ConversionController::quickTimeProgress,
                        reinterpret_cast<intptr_t>(this));
  // jobOnQuickTime_ and Running must be set before start(), since onQuickTimeReport drops reports
  // unless both hold.
  jobOnQuickTime_ = true;
  enterRunning();
  // A start that fails sends its end report before it returns; it arrives queued, after this.
  quickTime_->start();
}

void ConversionController::startEngineJob() {
  const QString input = view_.inputPath();
  // "All to DivX" turns away inputs that isRefusedByDivx flags and points the user to "All to
  // AVI".
  if (conversionKind_ == kKindAllToDivx && isRefusedByDivx(input)) {
    view_.setPercentText(kNoProgress);
    presenter_.inform(messages::divxRefusesQuickTime(), view_.messageOwner());
    return;
  }
  if (!engine_) {
    QuorlaneFacade* facade = libraries_.engine != nullptr ? libraries_.engine->newFacade() : nullptr;
    if (facade == nullptr) {
      view_.setPercentText(kNoProgress);
      return;
    }
    engine_ = std::make_unique<client::Facade>(facade);
  }
  // Clearing the causes and recording the output before hooking diagnostics keeps texts from an
  // earlier job from being matched to this one.
  causes_.clear();
  jobOutput_ = view_.outputPath().toStdString();
  libraries_.engine->setDiagnosticHook(&engineDiagnostic, reinterpret_cast<intptr_t>(this));
  const std::string inputName = input.toStdString();
  if (!engine_->mediaOpen(inputName)) {
    view_.setPercentText(kNoProgress);
    presenter_.inform(messages::convertError(), view_.messageOwner());
    return;
  }
  // A start that fails leaves the state Idle, so no progress report is expected.
  if (!startEngineConversion(inputName, jobOutput_)) {
    view_.setPercentText(kNoProgress);
    const QString target = conversionKind_ == kKindAllToAvi    ? QStringLiteral("avi")
                           : conversionKind_ == kKindAllToDivx ? QStringLiteral("divx")
                                                               : QStringLiteral("mpeg");
    informFailure(messages::startFailed(target));
    return;
  }
  jobOnQuickTime_ = false;
  enterRunning();
  view_.setInfoEnabled(false);
}

bool ConversionController::startEngineConversion(const std::string& input, const std::string& output) {
  const QuorlanePreviewSink* preview = view_.previewSink();
  const auto context = reinterpret_cast<intptr_t>(this);
  // The two transcode kinds have their own entry points; every other kind is taken as an MPEG
  // preset selected before the MPEG conversion.
  if (conversionKind_ == kKindAllToAvi) return engine_->convertToAvi(input, output, preview, &jobProgress, context);
  if (conversionKind_ == kKindAllToDivx) return engine_->convertToDivx(input, output, preview, &jobProgress, context);
  engine_->selectPreset(conversionKind_, true);
  return engine_->convertToMpeg(input, output.c_str(), preview, &jobProgress, context);
}

void ConversionController::informFailure(MessageBoxText message) {
  // Looks up the cause recorded for this job's output path and appends it under the message text.
  if (const auto cause = causes_.find(jobOutput_))
    message = messages::withCause(std::move(message), QString::fromStdString(cause->text));
  presenter_.inform(message, view_.messageOwner());
}

void ConversionController::enterRunning() {
  setState(JobState::Running);
  view_.showCancelImages(true);
  view_.setPreviewPictureVisible(false);
}

void ConversionController::returnToIdle() {
  setState(JobState::Idle);
  view_.setInfoEnabled(true);
  view_.setPreviewPictureVisible(true);
  view_.showCancelImages(false);
  emit jobEnded();
}

// Runs on the engine's worker thread. It reports the state as read here, so the handler judges the
// report by the state at that moment. Returning 0 asks the engine to stop: on failure (-1) or
// after a stop request; 1 lets it go on.
uint8_t ConversionController::jobProgress(int32_t percent, intptr_t context) {
  auto* self = reinterpret_cast<ConversionController*>(context);
  const int32_t state = self->jobState_.load();
  emit self->jobReported(percent, state);
  return percent == -1 || state == static_cast<int32_t>(JobState::StopRequested) ? 0 : 1;
}

void ConversionController::engineDiagnostic(intptr_t context, const char* text) {
  // Called by the engine with a diagnostic text; the causes collection takes it for informFailure
  // to find later.
  reinterpret_cast<ConversionController*>(context)->causes_.take(text);
}

void ConversionController::quickTimeProgress(intptr_t context, const int32_t* report) {
  auto* self = reinterpret_cast<ConversionController*>(context);
  // report[0] is the report's kind and report[1] its value, handed on as a queued signal.
  emit self->quickTimeReported(report[0], report[1]);
}

void ConversionController::onJobReport(int percent, int stateAsRead) {
  // A failure wins over a stop request that was made at the same time.
  if (percent == -1) {
    returnToIdle();
    informFailure(messages::jobFailed());
    return;
  }
  if (stateAsRead == static_cast<int>(JobState::StopRequested)) {
    returnToIdle();
    return;
  }
  // Completion sets the bar and text to 100 after returning to idle, so the finished state stays
  // on screen.
  if (percent == 100) {
    returnToIdle();
    view_.setPercentText(QStringLiteral("100%"));
    view_.setProgress(100);
    return;
  }
  view_.setProgress(percent);
  view_.setPercentText(percentText(percent));
}

void ConversionController::onQuickTimeReport(int kind, int value) {
  // After a stop, reports still on their way belong to the stopped job.
  if (jobState() != JobState::Running || !jobOnQuickTime_) return;
  if (kind == PELLUCOR_REPORT_PROGRESS) {
    // QuickTime progress arrives in hundredths of a percent: 5000 shows as 50%.
    const int percent = value / 100;
    if (percent == 100) view_.setPreviewPictureVisible(true);
    view_.setProgress(percent);
    view_.setPercentText(percentText(percent));
    return;
  }
  // Any report that is not progress ends the job; outcomes that quickTimeOutcome does not know end
  // it without a box.
  returnToIdle();
  if (const auto message = messages::quickTimeOutcome(value, quickTimeAddress_)) presenter_.inform(*message, nullptr);
}

bool ConversionController::confirmClose() {
  // Reset on every call, so stopWaitNeeded only reflects this close.
  stopWaitNeeded_ = false;
  // Idle, or a stop already requested, lets the close go ahead without a question.
  if (jobState() != JobState::Running) return true;
  if (!presenter_.confirm(messages::kStopQuestion, messages::kStopCaption, view_.messageOwner())) return false;
  if (jobOnQuickTime_) {
    quickTime_->stop();
    returnToIdle();
  } else {
    // The engine job is only flagged here; the dialog waits for it before closing.
    setState(JobState::StopRequested);
    stopWaitNeeded_ = true;
  }
  return true;
}

void ConversionController::previewDoubleClicked() {
  if (jobActive()) return;
  // The picture is hidden only when playback starts from closed, not when a paused playback
  // resumes.
  const bool wasClosed = playback_.state() == PreviewPlayback::State::Closed;
  if (playback_.toggle(view_.inputPath().toStdString(), view_.previewSink()) == PreviewPlayback::State::Playing &&
      wasClosed) {
    view_.setPreviewPictureVisible(false);
  }
}

void ConversionController::stopPlayback() {
  if (playback_.state() == PreviewPlayback::State::Closed) return;
  playback_.close();
  view_.setPreviewPictureVisible(true);
}

void ConversionController::releaseObjects() {
  // Order matters: the engine is released before its diagnostic hook, so no text arrives for a
  // controller whose hook is gone.
  playback_.close();
  // The release joins a running job: no text arrives after it.
  engine_.reset();
  if (libraries_.engine != nullptr) libraries_.engine->releaseDiagnosticHook(reinterpret_cast<intptr_t>(this));
  quickTime_.reset();
}

}  // namespace quorlane::app
