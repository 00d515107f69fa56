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
#include <vector>

#include "cli/command_line.h"
#include "cli/job_monitor.h"
#include "cli/progress_display.h"
#include "cli/transcode_job.h"
#include "client/engine_binding.h"
#include "client/pellucor_binding.h"

namespace {

using quorlane::cli::JobMonitor;
using quorlane::cli::JobOutcome;
using quorlane::cli::Options;
using quorlane::cli::ProgressDisplay;

enum ExitCode : int { kDone = 0, kFailed = 1, kUsage = 2, kCannotOpen = 3, kInterrupted = 130 };

constexpr const char* kConvertError = "Convert error!";
constexpr const char* kStartError = "error convert to mpeg";
constexpr const char* kAviStartError = "error convert to avi";
constexpr const char* kDivxStartError = "error convert to divx";
constexpr const char* kNotQuickTime = "This is not a QuickTime MOV/MP4 format file.";
constexpr const char* kChooseAllToAvi =
    "This is a QuickTime MOV or Flash SWF file, Please choose \"All to AVI\" to convert it.";
constexpr const char* kNoInformation = "Can not get information of the file!";
constexpr const char* kJobFailed =
    "Can not complete the converting.\nPlease check if the input file is really AVI format.\n"
    "Try convert it to AVI with 'ALL to AVI' or 'ALL to DivX' first.\n";

std::atomic<JobMonitor*> interruptTarget{nullptr};

// The first Ctrl-C asks the job to stop at its next report; a second one ends the program.
void onInterrupt(int) {
  if (JobMonitor* monitor = interruptTarget.load()) monitor->requestStop();
}

void installInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

struct DiagnosticTarget {
  ProgressDisplay* display;
  bool echo;
};

void onDiagnostic(intptr_t context, const char* text) {
  const auto* target = reinterpret_cast<const DiagnosticTarget*>(context);
  target->display->message(text, target->echo);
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
bool startEngineJob(quorlane::client::Facade& facade, const Options& options, JobMonitor& monitor) {
  const auto context = reinterpret_cast<intptr_t>(&monitor);
  if (quorlane::cli::isTranscodeTarget(options.target)) {
    const bool avi = options.target == quorlane::cli::kTargetAvi;
    const std::string output = options.output ? *options.output : quorlane::cli::proposedAviOutput(options.input);
    const bool started = avi ? facade.convertToAvi(options.input, output, nullptr, JobMonitor::progressCallback, context)
                             : facade.convertToDivx(options.input, output, nullptr, JobMonitor::progressCallback, context);
    if (!started) std::fprintf(stderr, "%s\n", avi ? kAviStartError : kDivxStartError);
    return started;
  }
  facade.selectPreset(options.target, options.pal);
  if (facade.convertToMpeg(options.input, options.output ? options.output->c_str() : nullptr, nullptr,
                           JobMonitor::progressCallback, context))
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
int convertWithPellucor(const Options& options, JobMonitor& monitor, ProgressDisplay& display) {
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
  pellucor.setFiles(options.input, options.output ? *options.output : quorlane::cli::proposedAviOutput(options.input));
  pellucor.setWindow(nullptr, onQuickTimeReport, reinterpret_cast<intptr_t>(&reports));
  const bool started = pellucor.start();
  const JobOutcome outcome = monitor.waitForEnd();
  pellucor.stop();
  display.finish();
  if (outcome == JobOutcome::Succeeded) return kDone;
  if (outcome == JobOutcome::Stopped) {
    std::fprintf(stderr, "Stopped.\n");
    return kInterrupted;
  }
  std::fprintf(stderr, "%s\n", quorlane::cli::pellucorOutcomeText(reports.outcome).c_str());
  return started && reports.outcome == PELLUCOR_OUTCOME_CONVERT_ERROR ? kFailed : kCannotOpen;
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
  const auto style = options.quiet                ? ProgressDisplay::Style::Quiet
                     : ::isatty(STDERR_FILENO) != 0 ? ProgressDisplay::Style::Bar
                                                    : ProgressDisplay::Style::Lines;
  ProgressDisplay display(stderr, style);
  DiagnosticTarget diagnostics{&display, options.verbose};
  library.setDiagnosticHook(onDiagnostic, reinterpret_cast<intptr_t>(&diagnostics));
  JobMonitor monitor([&display](int32_t percent) { display.progress(percent); });
  interruptTarget = &monitor;
  installInterruptHandler();

  if (options.target == quorlane::cli::kTargetAvi && quorlane::cli::goesToPellucor(options.input)) {
    const int exitCode = convertWithPellucor(options, monitor, display);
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
    if (!startEngineJob(facade, options, monitor)) return kCannotOpen;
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
      return kInterrupted;
    default:
      std::fputs(kJobFailed, stderr);
      return kFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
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

  const auto library = quorlane::client::EngineLibrary::bind(quorlane::client::programFolder());
  if (!library) {
    std::fprintf(stderr, "%s\n", quorlane::client::kCannotFindLibrary);
    return kFailed;
  }
  if (options.mode == Options::Mode::Info) {
    quorlane::client::Facade facade(library->newFacade());
    if (!haveFacade(facade)) return kFailed;
    return describe(facade, options);
  }
  return convert(*library, options);
}
