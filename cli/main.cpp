// quorlane-convert: converts an AVI file to an MPEG program stream, or any media file to AVI, through
// the engine library (and Pellucor for QuickTime and Flash files), making the same calls as the
// conversion dialog; or describes a media file.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_plan.h"
#include "cli/batch_runner.h"
#include "cli/command_line.h"
#include "cli/job_monitor.h"
#include "cli/job_report.h"
#include "cli/output_checks.h"
#include "cli/progress_display.h"
#include "cli/transcode_job.h"
#include "client/engine_binding.h"
#include "client/pellucor_binding.h"

namespace {

using quorlane::cli::JobMonitor;
using quorlane::cli::JobOutcome;
using quorlane::cli::JobReport;
using quorlane::cli::Options;
using quorlane::cli::ProgressDisplay;

enum ExitCode : int { kDone = 0, kFailed = 1, kUsage = 2, kCannotOpen = 3, kSignalled = 128 };

constexpr const char* kConvertError = "Convert error!";
constexpr const char* kStartError = "error convert to mpeg";
constexpr const char* kAviStartError = "error convert to avi";
constexpr const char* kDivxStartError = "error convert to divx";
constexpr const char* kNotQuickTime = "This is not a QuickTime MOV/MP4 format file.";
constexpr const char* kChooseAllToAvi =
    "This is a QuickTime MOV or Flash SWF file, Please choose \"All to AVI\" to convert it.";
constexpr const char* kNoInformation = "Can not get information of the file!";

std::atomic<JobMonitor*> interruptTarget{nullptr};
std::atomic<int> stopSignal{0};  // the first signal that stopped the job
static_assert(std::atomic<int>::is_always_lock_free);

// Ctrl-C, SIGTERM and SIGHUP ask the job to stop at its next report; a second one of the same
// signal ends the program at once.
void onStopSignal(int signal) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);
  if (JobMonitor* monitor = interruptTarget.load()) monitor->requestStop();
}

void installStopHandlers() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// Exit code of a stopped job: 128 plus the signal (130 for Ctrl-C).
int stoppedExitCode() {
  const int signal = stopSignal.load();
  return kSignalled + (signal != 0 ? signal : SIGINT);
}

// Engine texts the user sees without -v: what the job changed on its own.
bool isNotice(const char* text) {
  static constexpr std::string_view kSoundCompleted = "Sound ends ";
  return std::string_view(text).substr(0, kSoundCompleted.size()) == kSoundCompleted;
}

void onDiagnostic(intptr_t context, const char* text) {
  reinterpret_cast<JobReport*>(context)->take(text, isNotice(text));
}

// False, with the dialog's text, when the engine made no facade.
bool haveFacade(const quorlane::client::Facade& facade) {
  if (facade.object() != nullptr) return true;
  std::fprintf(stderr, "%s\n", quorlane::client::kCannotFindLibrary);
  return false;
}

bool isReadableFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && std::ifstream(path, std::ios::binary).good();
}

int describe(quorlane::client::Facade& facade, const Options& options) {
  if (!facade.mediaOpen(options.input)) {
    std::fprintf(stderr, "%s\n", kNoInformation);
    return kFailed;
  }
  const std::string text = facade.mediaInfoText();
  facade.mediaClose();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return kDone;
}

// Starts the job the target names through the facade; false, with the dialog's text, when it
// does not start.
bool startEngineJob(quorlane::client::Facade& facade, const Options& options, const std::string& output,
                    JobMonitor& monitor) {
  const auto context = reinterpret_cast<intptr_t>(&monitor);
  if (quorlane::cli::isTranscodeTarget(options.target)) {
    const bool avi = options.target == quorlane::cli::kTargetAvi;
    const bool started = avi ? facade.convertToAvi(options.input, output, nullptr, JobMonitor::progressCallback, context)
                             : facade.convertToDivx(options.input, output, nullptr, JobMonitor::progressCallback, context);
    if (!started) std::fprintf(stderr, "%s\n", avi ? kAviStartError : kDivxStartError);
    return started;
  }
  facade.selectPreset(options.target, options.pal);
  if (facade.convertToMpeg(options.input, output.c_str(), nullptr, JobMonitor::progressCallback, context))
    return true;
  std::fprintf(stderr, "%s\n", kStartError);
  return false;
}

// Pellucor's reports turned into the engine's: progress in percent, the end as 100 or -1.
struct QuickTimeReports {
  JobMonitor* monitor;
  std::atomic<int32_t> outcome{PELLUCOR_OUTCOME_DONE};
};

void onQuickTimeReport(intptr_t context, const int32_t* report) {
  auto* reports = reinterpret_cast<QuickTimeReports*>(context);
  if (report[0] == PELLUCOR_REPORT_PROGRESS) {
    if (report[1] / 100 < 100) reports->monitor->report(report[1] / 100);
    return;
  }
  reports->outcome = report[1];
  reports->monitor->report(report[1] == PELLUCOR_OUTCOME_DONE ? 100 : -1);
}

// "ALL to AVI" of a QuickTime or Flash file through Pellucor.
int convertWithPellucor(const Options& options, const std::string& output, JobMonitor& monitor,
                        ProgressDisplay& display) {
  const auto library = quorlane::client::PellucorLibrary::bind(quorlane::client::programFolder());
  if (!library) {
    std::fprintf(stderr, "%s\n", quorlane::client::kCannotFindLibrary);
    return kFailed;
  }
  quorlane::client::PellucorObject pellucor(library->newObject());
  if (pellucor.object() == nullptr) {
    std::fprintf(stderr, "%s\n", quorlane::client::kCannotFindLibrary);
    return kFailed;
  }
  if (!pellucor.check(options.input)) {
    std::fprintf(stderr, "%s\n", kNotQuickTime);
    return kCannotOpen;
  }
  QuickTimeReports reports{&monitor};
  pellucor.setFiles(options.input, output);
  pellucor.setWindow(nullptr, onQuickTimeReport, reinterpret_cast<intptr_t>(&reports));
  const bool started = pellucor.start();
  const JobOutcome outcome = monitor.waitForEnd();
  pellucor.stop();
  display.finish();
  if (outcome == JobOutcome::Succeeded) return kDone;
  if (outcome == JobOutcome::Stopped) {
    std::fprintf(stderr, "Stopped.\n");
    return stoppedExitCode();
  }
  std::fprintf(stderr, "%s\n", quorlane::cli::pellucorOutcomeText(reports.outcome).c_str());
  return started && reports.outcome == PELLUCOR_OUTCOME_CONVERT_ERROR ? kFailed : kCannotOpen;
}

// --info takes regular files only: a FIFO or a device could block the open or never end.
int describeFile(const quorlane::client::EngineLibrary& library, const Options& options) {
  std::error_code error;
  const auto status = std::filesystem::status(options.input, error);
  if (!std::filesystem::is_regular_file(status)) {
    std::fprintf(stderr, "%s\n%s %s\n", kNoInformation, options.input.c_str(),
                 std::filesystem::exists(status) ? "is not a regular file." : "does not exist.");
    return kCannotOpen;
  }
  quorlane::client::Facade facade(library.newFacade());
  if (!haveFacade(facade)) return kFailed;
  return describe(facade, options);
}

int convert(const quorlane::client::EngineLibrary& library, const Options& options) {
  if (!isReadableFile(options.input)) {
    std::fprintf(stderr, "%s\n", kConvertError);
    return kCannotOpen;
  }
  if (options.target == quorlane::cli::kTargetDivx && quorlane::cli::refusedByDivx(options.input)) {
    std::fprintf(stderr, "%s\n", kChooseAllToAvi);
    return kUsage;
  }
  const std::string output = options.output.value_or(quorlane::cli::proposedOutput(options.target, options.input));
  if (const auto problem = quorlane::cli::checkOutput(options.input, output, options.target)) {
    std::fprintf(stderr, "%s\n", problem->message.c_str());
    return problem->exitCode;
  }
  ProgressDisplay display(stderr, ProgressDisplay::styleForStderr(options.quiet));
  JobReport report(display, options.verbose, options.quiet);
  library.setDiagnosticHook(onDiagnostic, reinterpret_cast<intptr_t>(&report));
  const QuorlaneJobOptions jobOptions{sizeof(QuorlaneJobOptions), quorlane::cli::fitsToTarget(options) ? 1 : 0,
                                        options.qualityMode};
  library.setJobOptions(jobOptions);
  JobMonitor monitor([&display](int32_t percent) { display.progress(percent); });
  interruptTarget = &monitor;
  installStopHandlers();

  if (options.target == quorlane::cli::kTargetAvi && quorlane::cli::goesToPellucor(options.input)) {
    const int exitCode = convertWithPellucor(options, output, monitor, display);
    library.setDiagnosticHook(nullptr, 0);
    interruptTarget = nullptr;
    return exitCode;
  }

  JobOutcome outcome = JobOutcome::Failed;
  {
    // Released before the monitor and the display go: the release stops and joins a running job.
    quorlane::client::Facade facade(library.newFacade());
    if (!haveFacade(facade)) return kFailed;
    if (!facade.mediaOpen(options.input)) {
      std::fprintf(stderr, "%s\n", kConvertError);
      return kCannotOpen;
    }
    if (!startEngineJob(facade, options, output, monitor)) {
      if (const auto cause = report.failureCause(output)) std::fprintf(stderr, "%s\n", cause->text.c_str());
      return kCannotOpen;
    }
    outcome = monitor.waitForEnd();
    display.finish();
  }
  library.setDiagnosticHook(nullptr, 0);
  interruptTarget = nullptr;

  switch (outcome) {
    case JobOutcome::Succeeded:
      return kDone;
    case JobOutcome::Stopped:
      std::fprintf(stderr, "Stopped.\n");
      return stoppedExitCode();
    default:
      std::fputs(quorlane::cli::failureMessage(report.failureCause(output)).c_str(), stderr);
      return kFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A closed stdout or stderr pipe must not kill a running job: writes just fail.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string program = argc > 0 ? argv[0] : "quorlane-convert";
  const auto parsed = quorlane::cli::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), parsed.error.c_str(), quorlane::cli::usageText(program).c_str());
    return kUsage;
  }
  const Options& options = *parsed.options;
  if (options.mode == Options::Mode::Help) {
    std::fputs(quorlane::cli::usageText(program).c_str(), stdout);
    return kDone;
  }

  // Several inputs: each job runs in a process of its own, as the engine runs one job per library.
  if (options.inputs.size() > 1) return quorlane::cli::runBatch(options, program);

  const auto library = quorlane::client::EngineLibrary::bind(quorlane::client::programFolder());
  if (!library) {
    std::fprintf(stderr, "%s\n", quorlane::client::kCannotFindLibrary);
    return kFailed;
  }
  if (options.mode == Options::Mode::Info) return describeFile(*library, options);
  return convert(*library, options);
}
