#include "engine/api/avi_to_mpeg_converter.h"

#include <chrono>
#include <future>
#include <system_error>

#include "platform/cpu_features.h"
#include "quorlane/engine_exports.h"
#include "platform/files.h"

namespace quorlane {
namespace {

constexpr auto kStopPollInterval = std::chrono::milliseconds(10);
constexpr const char* kSelfTestInput = "test.avi";

// The chosen preset's target, at its standard rate.
FitTarget fitTargetOf(const VideoSettings& video) {
  const bool pal = video.video_format != 2;
  return {video.target, pal, pal ? 3 : 4};
}

// Opens the file for fitting on a thread of its own, or when there is none, on get().
std::future<std::unique_ptr<FittedSource>> openFittedBeside(const std::string& path, FitTarget target) {
  auto open = [path, target] { return FittedSource::open(path, target); };
  try {
    return std::async(std::launch::async, open);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, open);
  }
}

}  // namespace

AviToMpegConverter::AviToMpegConverter(ConverterEngine& engine, EncodeStages& stages)
    : engine_(engine), stages_(stages) {
  // The settings are the library's: another converter's running job keeps its own.
  engine_.changeWhileIdle([this] { resetRequestDefaults(engine_.state, platform::detectCpuFeatures()); });
}

AviToMpegConverter::~AviToMpegConverter() { stop(); }

bool AviToMpegConverter::selfTest() {
  if (!openInput(kSelfTestInput)) return false;
  selectPreset(kTargetMpeg1, true);
  setSplitSize(0);
  return start(nullptr, nullptr, 0);
}

bool AviToMpegConverter::settleWorker() {
  if (running()) return false;
  if (worker_.joinable()) {
    if (worker_.get_id() == std::this_thread::get_id()) return false;  // called from the final report
    worker_.join();
  }
  return true;
}

bool AviToMpegConverter::openInput(const std::string& path) {
  if (!settleWorker()) return false;
  fitted_.reset();
  openedFitted_.reset();
  fitting_ = false;
  inputPath_.clear();
  // With the option, the file is opened for fitting beside its analysis as an AVI; the source is
  // kept for the first start that fits to the same target.
  std::future<std::unique_ptr<FittedSource>> fittedOpening;
  if (engine_.currentOptions().fitToTarget) {
    openedTarget_ = fitTargetOf(engine_.state.record.video);
    fittedOpening = openFittedBeside(path, openedTarget_);
  }
  bool opened = false;
  if (!engine_.changeWhileIdle([&] { opened = source_.openInput(path, engine_.state.record.video); })) return false;
  aviInput_ = opened;
  if (fittedOpening.valid()) openedFitted_ = fittedOpening.get();
  if (aviInput_) {
    outputPath_ = source_.proposedOutputPath();
  } else {
    // Beyond AVI only with the option, and only what the media libraries can decode.
    if (!openedFitted_) return false;
    outputPath_ = withoutExtension(path) + engine_.state.job.outputExtension;
  }
  inputPath_ = path;
  return true;
}

int32_t AviToMpegConverter::setOutputPath(const std::string& path) {
  outputPath_ = path;
  return static_cast<int32_t>(path.size() + 1);
}

void AviToMpegConverter::selectPreset(TargetFormat target, bool pal) {
  engine_.changeWhileIdle([&] { quorlane::selectPreset(engine_.state, target, pal); });
}

void AviToMpegConverter::setSplitSize(int32_t mebibytes) {
  engine_.changeWhileIdle([&] { engine_.state.record.mux.splitSizeMb = mebibytes; });
}

bool AviToMpegConverter::start(const QuorlanePreviewSink* preview, JobProgress callback, intptr_t context) {
  if (!settleWorker()) return false;
  callback_ = callback;
  context_ = context;
  source_.setPreview(preview);
  if (inputPath_.empty() || !engine_.claimJob(this)) return false;
  const JobOptions options = engine_.currentOptions();
  engine_.state.job.options = options;
  if (chooseFittedSource(options)) {
    source_.closeStreams();
    fitted_->setPreview(preview);
    return startFitted();
  }
  if (!aviInput_) {
    engine_.releaseJob(this);
    return false;
  }
  if (!source_.openStreams()) {
    source_.closeStreams();
    engine_.releaseJob(this);
    return false;
  }
  EncodeRequest& request = engine_.state.request;
  source_.fillRequest(request);
  request.outputPath = outputPath_;
  if (jobWouldWriteOverInput(request)) {
    source_.closeStreams();
    engine_.releaseJob(this);
    return false;
  }
  postNotes(request);
  return launchWorker();
}

// With the option on, the input is fitted unless the AVI path already gives the target what it
// needs; the preset chosen last decides.
bool AviToMpegConverter::chooseFittedSource(const JobOptions& options) {
  std::unique_ptr<FittedSource> opened = std::move(openedFitted_);  // serves this start at most
  fitting_ = false;
  if (!options.fitToTarget) return false;
  const FitTarget target = fitTargetOf(engine_.state.record.video);
  fitted_ = opened && openedTarget_ == target ? std::move(opened) : FittedSource::open(inputPath_, target);
  fitting_ = fitted_ && (!aviInput_ || !fitted_->fitsAsItIs(source_));
  if (!fitting_) fitted_.reset();  // and the readers it holds
  return fitting_;
}

bool AviToMpegConverter::startFitted() {
  if (!fitted_->beginJob()) {
    fitting_ = false;
    engine_.releaseJob(this);
    return false;
  }
  EncodeRequest& request = engine_.state.request;
  fitted_->fillRequest(request);
  request.outputPath = outputPath_;
  if (jobWouldWriteOverInput(request)) {
    fitted_->endJob();
    fitting_ = false;
    engine_.releaseJob(this);
    return false;
  }
  presetVideo_ = engine_.state.record.video;
  fitted_->applyTo(engine_.state.record.video);
  for (const std::string& change : fitted_->changes()) engine_.state.job.diagnostics().post(QUORLANE_NOTE_PREFIX + change);
  postNotes(request);
  return launchWorker();
}

// A job with one stream writes that stream alone, not the program stream asked for.
void AviToMpegConverter::postNotes(const EncodeRequest& request) const {
  const DiagnosticSink& sink = engine_.state.job.diagnostics();
  if (request.hasVideo != 0 && request.hasAudio == 0) {
    sink.post(QUORLANE_NOTE_PREFIX
              "no usable sound in the input: the output is a bare MPEG video stream, not a program stream");
  } else if (request.hasVideo == 0 && request.hasAudio != 0) {
    sink.post(QUORLANE_NOTE_PREFIX "no video in the input: the output is a bare MPEG audio stream, not a program stream");
  }
}

bool AviToMpegConverter::launchWorker() {
  JobContext& job = engine_.state.job;
  job.progressCallback = &AviToMpegConverter::relayProgress;
  job.progressContext = reinterpret_cast<intptr_t>(this);

  stopRequested_ = false;
  workerDone_ = false;
  converterRunning_ = 1;
  worker_ = std::thread([this] { runJob(); });
  return true;
}

// The output, or a stream named after it ("movie.mp2" for "movie.mpg"), must not be the input.
bool AviToMpegConverter::jobWouldWriteOverInput(const EncodeRequest& request) const {
  const JobFiles files = jobFiles(request, engine_.state.record.video.target, engine_.state.job.outputExtension);
  for (const std::string* path : {&files.program, &files.video, &files.audio}) {
    if (!path->empty() && platform::sameFile(*path, inputPath_)) return true;
  }
  return false;
}

// The stages report through here; a stop of this converter answers the next report with stop.
uint8_t AviToMpegConverter::relayProgress(int32_t percent, intptr_t converter) {
  auto* self = reinterpret_cast<AviToMpegConverter*>(converter);
  if (self->stopRequested_.load()) return 0;
  return self->callback_ != nullptr ? self->callback_(percent, self->context_) : 1;
}

void AviToMpegConverter::runJob() {
  SourceCallbacks callbacks{&source_, &source_};
  if (fitting_) {
    callbacks = SourceCallbacks{fitted_.get(), fitted_.get()};
  } else {
    source_.beginJob();
  }
  const int32_t result = runEncodeJob(engine_.state, engine_.state.request, callbacks, stages_);
  const bool stopped = engine_.state.job.abortPending();
  converterRunning_ = 0;
  if (fitting_) {
    fitted_->endJob();
    engine_.state.record.video = presetVideo_;
  } else {
    source_.endJob();
    source_.releaseAudioBuffers();
  }
  engine_.releaseJob(this);

  // The final report: 100 after success, -1 after a failure, nothing after a stop. It is the last
  // thing the worker does, so the host may even release the converter from inside it.
  const JobProgress callback = callback_;
  const intptr_t context = context_;
  finishWorker();
  if (callback == nullptr) return;
  if (result == kJobSucceeded) {
    callback(100, context);
  } else if (!stopped) {
    callback(-1, context);
  }
}

void AviToMpegConverter::finishWorker() {
  {
    std::lock_guard lock(workerMutex_);
    workerDone_ = true;
  }
  workerFinished_.notify_all();
}

void AviToMpegConverter::waitUntilFinished() {
  if (!worker_.joinable() || worker_.get_id() == std::this_thread::get_id()) return;
  worker_.join();
}

void AviToMpegConverter::stop() {
  if (!worker_.joinable()) return;
  if (worker_.get_id() == std::this_thread::get_id()) {
    worker_.detach();  // released from inside the final report: the worker touches nothing after it
    return;
  }
  stopRequested_ = true;
  {
    std::unique_lock lock(workerMutex_);
    // The driver honours an abort only while its stages run: keep asking until the job ends.
    while (!workerDone_) {
      if (engine_.jobOwner.load() == this) engine_.state.job.requestAbort();
      workerFinished_.wait_for(lock, kStopPollInterval);
    }
  }
  worker_.join();
}

}  // namespace quorlane
