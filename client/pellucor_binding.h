#pragma once
// Binds libPellucor.so at run time, as the front ends do: by name, from the program's own folder,
// through its decorated factory export. No Qt, no link-time dependency on the library.
#include <cstdint>
#include <memory>
#include <string>

#include "pellucor/pellucor.h"

namespace quorlane::client {

class PellucorLibrary {
 public:
  // Loads libPellucor.so from folder and finds its factory; nullptr when either is missing.
  static std::unique_ptr<PellucorLibrary> bind(const std::string& folder);
  ~PellucorLibrary();
  PellucorLibrary(const PellucorLibrary&) = delete;
  PellucorLibrary& operator=(const PellucorLibrary&) = delete;

  // A new object from the factory, or nullptr.
  ::Pellucor* newObject() const;

 private:
  PellucorLibrary() = default;
  void* handle_ = nullptr;
  PellucorFactory factory_ = nullptr;
};

// Typed calls of one Pellucor object, which it owns: destruction releases it (stopping a running
// conversion).
class PellucorObject {
  template <class Slot, class... Args>
  auto call(Slot slot, Args... args) {
    return (object_->methods->*slot)(object_, args...);
  }

 public:
  explicit PellucorObject(::Pellucor* object) : object_(object) {}
  ~PellucorObject();
  PellucorObject(const PellucorObject&) = delete;
  PellucorObject& operator=(const PellucorObject&) = delete;

  int32_t quickTimeStatus() { return call(&PellucorMethods::quickTimeStatus); }
  bool check(const std::string& path) { return call(&PellucorMethods::check, path.c_str()) != 0; }
  bool setFiles(const std::string& input, const std::string& output) {
    return call(&PellucorMethods::setFiles, input.c_str(), output.c_str()) != 0;
  }
  void setWindow(const QuorlanePreviewSink* window, QuickTimeProgress callback, intptr_t context) {
    call(&PellucorMethods::setWindow, window, callback, context);
  }
  bool start() { return call(&PellucorMethods::start) != 0; }
  void stop() { call(&PellucorMethods::stop); }

  ::Pellucor* object() const { return object_; }

 private:
  ::Pellucor* object_;
};

}  // namespace quorlane::client
