#pragma once
// The engine's optional job-options export, found in the engine library the program has bound.
#include <memory>
#include <string>

#include "quorlane/engine_exports.h"

namespace quorlane::app {

class JobOptionsExport {
 public:
  // The export of the engine library already loaded from folder; nullptr when the library is not
  // loaded or does not offer it.
  static std::unique_ptr<JobOptionsExport> find(const std::string& folder);
  ~JobOptionsExport();
  JobOptionsExport(const JobOptionsExport&) = delete;
  JobOptionsExport& operator=(const JobOptionsExport&) = delete;

  // Options for the conversions started from now on; false when the engine did not take them.
  bool set(bool fitToTarget, bool highQuality) const;

 private:
  JobOptionsExport() = default;
  void* handle_ = nullptr;
  QuorlaneSetJobOptionsFunction function_ = nullptr;
};

}  // namespace quorlane::app
