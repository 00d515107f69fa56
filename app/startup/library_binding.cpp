/*
 * Binds the engine and Pellucor libraries from one folder and forwards the pop-up menu's
 * conversion options to the bound engine.
 */
#include "app/startup/library_binding.h"

namespace quorlane::app {

std::unique_ptr<LibraryBinding> bindLibraries(const std::string& folder) {
  auto binding = std::make_unique<LibraryBinding>();
  binding->engine = client::EngineLibrary::bind(folder);
  binding->pellucor = client::PellucorLibrary::bind(folder);
  // Both binds are attempted even when the first one fails, and either failure discards the whole
  // binding.
  if (!binding->engine || !binding->pellucor) return nullptr;
  return binding;
}

bool applyJobOptions(const client::EngineLibrary& engine, bool fitToDisc, bool highQuality) {
  return engine.setJobOptions(QuorlaneJobOptions{sizeof(QuorlaneJobOptions), fitToDisc ? 1 : 0, highQuality ? 1 : 0});
}

}  // namespace quorlane::app
