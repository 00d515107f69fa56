#pragma once
// What the engine tells the user about one conversion: the notes of what it changed, shown as
// they come, and the texts that name the real cause when the job fails.
#include <optional>
#include <string>

#include "cli/progress_display.h"
#include "client/failure_cause.h"

namespace quorlane::cli {

using client::FailureCause;

class JobReport {
 public:
  // Notes are shown unless quiet; every other text only when verbose.
  JobReport(ProgressDisplay& display, bool verbose, bool quiet)
      : display_(display), verbose_(verbose), quiet_(quiet) {}

  // One diagnostic text of the engine (any thread); a notice is shown like a note.
  void take(const char* text, bool notice = false);

  // The cause of a failed job (see client::FailureCauses::find).
  std::optional<FailureCause> failureCause(const std::string& outputPath) const { return causes_.find(outputPath); }

  static bool namesFileError(const std::string& text) { return client::FailureCauses::namesFileError(text); }
  static bool namesDamagedInput(const std::string& text) { return client::FailureCauses::namesDamagedInput(text); }

 private:
  ProgressDisplay& display_;
  bool verbose_;
  bool quiet_;
  client::FailureCauses causes_;
};

// The failure message: the dialog's first line, the cause, and the hint about the input's
// format only when the input may be at fault.
std::string failureMessage(const std::optional<FailureCause>& cause);

}  // namespace quorlane::cli
