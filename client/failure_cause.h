#pragma once
// The real cause of a failed conversion, found in the engine's diagnostic texts and the output's
// folder. Both front ends collect the texts while a job runs and ask for the cause when it fails.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorlane::client {

struct FailureCause {
  std::string text;    // one line for the user
  bool input = false;  // the input is at fault (not the output or the system)
};

class FailureCauses {
 public:
  // Keeps one diagnostic text of the engine when it names a cause (any thread).
  void take(const std::string& text);
  // Forgets the texts of an earlier job.
  void clear();

  // The cause of a failed job, when the output folder or the texts tell it: a missing or unwritable
  // output folder first, then the first failed file access, then a damaged input.
  std::optional<FailureCause> find(const std::string& outputPath) const;

  // The engine's texts that name a file access's system error ("path: reason"), or a picture or
  // sound block that could not be decoded; false for everything else.
  static bool namesFileError(const std::string& text);
  static bool namesDamagedInput(const std::string& text);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> causes_;  // the texts that name a cause, in order
};

}  // namespace quorlane::client
