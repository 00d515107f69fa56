#pragma once
// The built engine library, loaded as the front ends load it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "quorlane/engine_exports.h"
#include "quorlane/engine_objects.h"
#include "tests/support/test_support.h"

namespace quorlane::test {

class EngineLibraryFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    handle_ = dlopen((binaryDir() + "/" QUORLANE_ENGINE_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  void SetUp() override { ASSERT_NE(handle_, nullptr) << dlerror(); }

  template <class Object>
  static Object* make(const char* exportName) {
    auto factory = reinterpret_cast<QuorlaneFactory>(dlsym(handle_, exportName));
    return factory != nullptr ? static_cast<Object*>(factory()) : nullptr;
  }
  static void* symbol(const char* name) { return dlsym(handle_, name); }

  // The library stays loaded for the whole run: its static objects live until the process ends.
  static inline void* handle_ = nullptr;
};

// Releases a facade and frees it, as a front end ends its life.
struct FacadeDeleter {
  void operator()(QuorlaneFacade* facade) const {
    facade->methods->release(facade);
    facade->methods->destroy(facade, QUORLANE_DELETE_MEMORY);
  }
};
using FacadePtr = std::unique_ptr<QuorlaneFacade, FacadeDeleter>;

}  // namespace quorlane::test
