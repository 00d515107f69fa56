#include "cli/job_report.h"

#include <cstring>

#include "quorlane/engine_exports.h"

namespace quorlane::cli {
namespace {

constexpr const char* kCannotComplete = "Can not complete the converting.\n";
constexpr const char* kInputHint =
    "Please check if the input file is really AVI format.\n"
    "Try convert it to AVI with 'ALL to AVI' or 'ALL to DivX' first.\n";

}  // namespace

void JobReport::take(const char* text, bool notice) {
  static constexpr size_t kPrefixLength = sizeof(QUORLANE_NOTE_PREFIX) - 1;
  if (std::strncmp(text, QUORLANE_NOTE_PREFIX, kPrefixLength) == 0) {
    display_.message(text + kPrefixLength, !quiet_ || verbose_);
    return;
  }
  display_.message(text, verbose_ || (notice && !quiet_));
  causes_.take(text);
}

std::string failureMessage(const std::optional<FailureCause>& cause) {
  std::string message = kCannotComplete;
  if (cause) message += cause->text + "\n";
  if (!cause || cause->input) message += kInputHint;
  return message;
}

}  // namespace quorlane::cli
