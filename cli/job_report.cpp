#include "cli/job_report.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "quorlane/engine_exports.h"

namespace quorlane::cli {
namespace {

constexpr const char* kCannotComplete = "Can not complete the converting.\n";
constexpr const char* kInputHint =
    "Please check if the input file is really AVI format.\n"
    "Try convert it to AVI with 'ALL to AVI' or 'ALL to DivX' first.\n";
// Causes of a failed file access that the user can act on.
constexpr std::array kFileErrors = {ENOSPC, EDQUOT, EFBIG, EROFS, EACCES, EPERM, ENOENT, ENOTDIR, EISDIR, EIO};
constexpr size_t kMostCauses = 16;

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first);
}

}  // namespace

bool JobReport::namesFileError(const std::string& text) {
  for (const int error : kFileErrors) {
    const std::string reason = std::string(": ") + std::strerror(error);
    if (text.size() > reason.size() && text.compare(text.size() - reason.size(), reason.size(), reason) == 0)
      return true;
  }
  return false;
}

bool JobReport::namesDamagedInput(const std::string& text) {
  const std::string line = trimmed(text);
  return line.starts_with("Could not get frame #") || line.starts_with("Could not get audio data");
}

void JobReport::take(const char* text, bool notice) {
  static constexpr size_t kPrefixLength = sizeof(QUORLANE_NOTE_PREFIX) - 1;
  if (std::strncmp(text, QUORLANE_NOTE_PREFIX, kPrefixLength) == 0) {
    display_.message(text + kPrefixLength, !quiet_ || verbose_);
    return;
  }
  display_.message(text, verbose_ || (notice && !quiet_));
  const std::string line(text);
  if (namesFileError(line) || namesDamagedInput(line)) {
    std::lock_guard lock(mutex_);
    if (causes_.size() < kMostCauses) causes_.push_back(line);
  }
}

std::optional<FailureCause> JobReport::failureCause(const std::string& outputPath) const {
  std::filesystem::path folder = std::filesystem::path(outputPath).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    return FailureCause{"The output folder does not exist: " + folder.string(), false};
  if (::access(folder.c_str(), W_OK) != 0)
    return FailureCause{"The output folder is not writable: " + folder.string(), false};

  std::lock_guard lock(mutex_);
  for (const std::string& text : causes_) {
    if (namesFileError(text)) return FailureCause{trimmed(text), false};
  }
  for (const std::string& text : causes_) {
    if (namesDamagedInput(text)) return FailureCause{"The input could not be decoded: " + trimmed(text), true};
  }
  return std::nullopt;
}

std::string failureMessage(const std::optional<FailureCause>& cause) {
  std::string message = kCannotComplete;
  if (cause) message += cause->text + "\n";
  if (!cause || cause->input) message += kInputHint;
  return message;
}

}  // namespace quorlane::cli
