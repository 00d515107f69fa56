#include "app/startup/library_binding.h"

namespace quorlane::app {

std::unique_ptr<LibraryBinding> bindLibraries(const std::string& folder) {
  auto binding = std::make_unique<LibraryBinding>();
  binding->engine = client::EngineLibrary::bind(folder);
  binding->pellucor = client::PellucorLibrary::bind(folder);
  if (!binding->engine || !binding->pellucor) return nullptr;
  return binding;
}

}  // namespace quorlane::app
