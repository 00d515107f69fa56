#include "client/engine_binding.h"

#include <dlfcn.h>

#include <filesystem>

namespace quorlane::client {

std::string programFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : program.parent_path().string();
}

std::unique_ptr<EngineLibrary> EngineLibrary::bind(const std::string& folder) {
  const std::string path = (std::filesystem::path(folder) / QUORLANE_ENGINE_LIBRARY).string();
  std::unique_ptr<EngineLibrary> library(new EngineLibrary);
  library->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library->handle_ == nullptr) return nullptr;
  library->engineFactory_ = reinterpret_cast<QuorlaneFactory>(dlsym(library->handle_, QUORLANE_EXPORT_NEW_FACADE));
  library->engineStaticFactory_ =
      reinterpret_cast<QuorlaneFactory>(dlsym(library->handle_, QUORLANE_EXPORT_STATIC_FACADE));
  library->diagnosticHook_ = reinterpret_cast<QuorlaneSetDiagnosticHookFunction>(
      dlsym(library->handle_, QUORLANE_EXPORT_DIAGNOSTIC_HOOK));
  library->jobOptions_ =
      reinterpret_cast<QuorlaneSetJobOptionsFunction>(dlsym(library->handle_, QUORLANE_EXPORT_JOB_OPTIONS));
  if (library->engineFactory_ == nullptr || library->engineStaticFactory_ == nullptr) return nullptr;
  return library;
}

EngineLibrary::~EngineLibrary() {
  if (diagnosticHook_ != nullptr) diagnosticHook_(nullptr, 0);
  if (handle_ != nullptr) dlclose(handle_);
}

QuorlaneFacade* EngineLibrary::newFacade() const { return static_cast<QuorlaneFacade*>(engineFactory_()); }

bool EngineLibrary::setDiagnosticHook(QuorlaneDiagnosticHook hook, intptr_t context) const {
  if (diagnosticHook_ == nullptr) return false;
  std::lock_guard lock(hookMutex_);
  diagnosticHook_(hook, context);
  hookContext_ = hook != nullptr ? context : 0;
  return true;
}

void EngineLibrary::releaseDiagnosticHook(intptr_t context) const {
  std::lock_guard lock(hookMutex_);
  if (diagnosticHook_ == nullptr || context == 0 || hookContext_ != context) return;
  diagnosticHook_(nullptr, 0);
  hookContext_ = 0;
}

bool EngineLibrary::setJobOptions(const QuorlaneJobOptions& options) const {
  return jobOptions_ != nullptr && jobOptions_(&options) != 0;
}

Facade::~Facade() {
  if (object_ == nullptr) return;
  object_->methods->release(object_);
  object_->methods->destroy(object_, QUORLANE_DELETE_MEMORY);
}

}  // namespace quorlane::client
