#include "client/failure_cause.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quorlane::client {
namespace {

// Causes of a failed file access that the user can act on.
constexpr std::array kFileErrors = {ENOSPC, EDQUOT, EFBIG, EROFS, EACCES, EPERM, ENOENT, ENOTDIR, EISDIR, EIO};
constexpr size_t kMostCauses = 16;

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first);
}

}  // namespace

bool FailureCauses::namesFileError(const std::string& text) {
  for (const int error : kFileErrors) {
    const std::string reason = std::string(": ") + std::strerror(error);
    if (text.size() > reason.size() && text.compare(text.size() - reason.size(), reason.size(), reason) == 0)
      return true;
  }
  return false;
}

bool FailureCauses::namesDamagedInput(const std::string& text) {
  const std::string line = trimmed(text);
  return line.starts_with("Could not get frame #") || line.starts_with("Could not get audio data");
}

void FailureCauses::take(const std::string& text) {
  if (!namesFileError(text) && !namesDamagedInput(text)) return;
  std::lock_guard lock(mutex_);
  if (causes_.size() < kMostCauses) causes_.push_back(text);
}

void FailureCauses::clear() {
  std::lock_guard lock(mutex_);
  causes_.clear();
}

std::optional<FailureCause> FailureCauses::find(const std::string& outputPath) const {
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

}  // namespace quorlane::client
