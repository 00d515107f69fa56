/*
 * Looks up the job-options export in the engine library that is already loaded, taking its own
 * dlopen reference to the library, which the destructor drops with dlclose. set fills a zeroed
 * options record, stamps its size and passes it to the export.
 */
#include "app/startup/job_options.h"

#include <dlfcn.h>

#include <filesystem>

namespace quorlane::app {

std::unique_ptr<JobOptionsExport> JobOptionsExport::find(const std::string& folder) {
  const std::string path = (std::filesystem::path(folder) / QUORLANE_ENGINE_LIBRARY).string();
  // RTLD_NOLOAD: only the library the binding loaded, never a second copy.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  std::unique_ptr<JobOptionsExport> options(new JobOptionsExport);
  options->handle_ = handle;
  options->function_ = reinterpret_cast<QuorlaneSetJobOptionsFunction>(dlsym(handle, QUORLANE_EXPORT_JOB_OPTIONS));
  // On a missing symbol the unique_ptr is destroyed, and the destructor's dlclose drops the
  // reference taken above.
  if (options->function_ == nullptr) return nullptr;
  return options;
}

JobOptionsExport::~JobOptionsExport() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool JobOptionsExport::set(bool fitToTarget, bool highQuality) const {
  QuorlaneJobOptions options{};
  options.size = sizeof options;
  options.fitToTarget = fitToTarget ? 1 : 0;
  options.qualityMode = highQuality ? 1 : 0;
  return function_(&options) != 0;
}

}  // namespace quorlane::app
