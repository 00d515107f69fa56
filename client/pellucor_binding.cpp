#include "client/pellucor_binding.h"

#include <dlfcn.h>

#include <filesystem>

namespace quorlane::client {

std::unique_ptr<PellucorLibrary> PellucorLibrary::bind(const std::string& folder) {
  const std::string path = (std::filesystem::path(folder) / PELLUCOR_LIBRARY).string();
  std::unique_ptr<PellucorLibrary> library(new PellucorLibrary);
  library->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library->handle_ == nullptr) return nullptr;
  library->factory_ = reinterpret_cast<PellucorFactory>(dlsym(library->handle_, PELLUCOR_EXPORT_NEW));
  if (library->factory_ == nullptr) return nullptr;
  return library;
}

PellucorLibrary::~PellucorLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

::Pellucor* PellucorLibrary::newObject() const { return static_cast<::Pellucor*>(factory_()); }

PellucorObject::~PellucorObject() {
  if (object_ != nullptr) object_->methods->release(object_);
}

}  // namespace quorlane::client
