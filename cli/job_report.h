#pragma once
// What the engine tells the user about one conversion: the notes of what it changed, shown as
// they come, and the texts that name the real cause when the job fails.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/progress_display.h"

namespace quorlane::cli {

struct FailureCause {
  std::string text;    // one line for the user
  bool input = false;  // the input is at fault (not the output or the system)
};

class JobReport {
 public:
  // Notes are shown unless quiet; every other text only when verbose.
  JobReport(ProgressDisplay& display, bool verbose, bool quiet)
      : display_(display), verbose_(verbose), quiet_(quiet) {}

  // One diagnostic text of the engine (any thread); a notice is shown like a note.
  void take(const char* text, bool notice = false);

  // The cause of a failed job, when the output folder or the engine's texts tell it: a missing or
  // unwritable output folder first, then the first failed file access, then a damaged input.
  std::optional<FailureCause> failureCause(const std::string& outputPath) const;

  // The engine's texts that name a file access's system error ("path: reason"), or a picture or
  // sound block that could not be decoded; false for everything else.
  static bool namesFileError(const std::string& text);
  static bool namesDamagedInput(const std::string& text);

 private:
  ProgressDisplay& display_;
  bool verbose_;
  bool quiet_;
  mutable std::mutex mutex_;
  std::vector<std::string> causes_;  // the texts that name a cause, in order
};

// The failure message: the dialog's first line, the cause, and the hint about the input's
// format only when the input may be at fault.
std::string failureMessage(const std::optional<FailureCause>& cause);

}  // namespace quorlane::cli
