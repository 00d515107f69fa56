#pragma once
// Binds the engine library at run time, as the front ends do: by name, from the program's own
// folder, through its decorated factory exports. No Qt, no link-time dependency on the engine.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "quorlane/engine_exports.h"
#include "quorlane/engine_objects.h"

namespace quorlane::client {

// The message shown when the engine or one of its facade exports is missing.
inline constexpr const char* kCannotFindLibrary = "Can not find DLL";

// The folder that holds the running program.
std::string programFolder();

class EngineLibrary {
 public:
  // Loads libQuorlaneDll.so from folder and finds both facade factories; nullptr when the library
  // or either export is missing.
  static std::unique_ptr<EngineLibrary> bind(const std::string& folder);
  ~EngineLibrary();
  EngineLibrary(const EngineLibrary&) = delete;
  EngineLibrary& operator=(const EngineLibrary&) = delete;

  // A new facade from the heap factory, or nullptr.
  QuorlaneFacade* newFacade() const;
  // Hands the engine's diagnostic texts to hook (nullptr: discard them). False when the engine
  // does not offer it.
  bool setDiagnosticHook(QuorlaneDiagnosticHook hook, intptr_t context) const;
  // Discards the texts again when context still holds the hook; a hook set since for another
  // context stays.
  void releaseDiagnosticHook(intptr_t context) const;
  // Sets the options of the conversions started next. False when the engine does not offer
  // them or refuses the values.
  bool setJobOptions(const QuorlaneJobOptions& options) const;

 private:
  EngineLibrary() = default;
  void* handle_ = nullptr;
  QuorlaneFactory engineFactory_ = nullptr;
  QuorlaneFactory engineStaticFactory_ = nullptr;  // looked up, never called
  QuorlaneSetDiagnosticHookFunction diagnosticHook_ = nullptr;
  QuorlaneSetJobOptionsFunction jobOptions_ = nullptr;
  mutable std::mutex hookMutex_;
  mutable intptr_t hookContext_ = 0;  // the context of the hook set last
};

// Typed calls of one facade, which it owns: destruction releases the facade's objects (stopping a
// running job) and frees the facade.
class Facade {
  // Calls a slot of the facade's method table.
  template <class Slot, class... Args>
  auto call(Slot slot, Args... args) {
    return (object_->methods->*slot)(object_, args...);
  }

 public:
  explicit Facade(QuorlaneFacade* object) : object_(object) {}
  ~Facade();
  Facade(const Facade&) = delete;
  Facade& operator=(const Facade&) = delete;

  bool isReady() { return call(&QuorlaneFacadeMethods::isReady) != 0; }
  void selectPreset(int32_t target, bool pal) { call(&QuorlaneFacadeMethods::selectPreset, target, uint8_t{pal}); }
  void setSplitSize(int32_t mebibytes) { call(&QuorlaneFacadeMethods::setSplitSize, mebibytes); }
  // output nullptr keeps the name the engine proposes (the input name with ".mpg").
  bool convertToMpeg(const std::string& input, const char* output, const QuorlanePreviewSink* preview,
                     JobProgress callback, intptr_t context) {
    return call(&QuorlaneFacadeMethods::convertToMpeg, input.c_str(), output, preview, callback, context) != 0;
  }
  bool convertToDivx(const std::string& input, const std::string& output, const QuorlanePreviewSink* preview,
                     JobProgress callback, intptr_t context) {
    return call(&QuorlaneFacadeMethods::convertToDivx, input.c_str(), output.c_str(), preview, callback, context) != 0;
  }
  bool convertToAvi(const std::string& input, const std::string& output, const QuorlanePreviewSink* preview,
                    JobProgress callback, intptr_t context) {
    return call(&QuorlaneFacadeMethods::convertToAvi, input.c_str(), output.c_str(), preview, callback, context) != 0;
  }

  bool playerOpen(const std::string& path) { return call(&QuorlaneFacadeMethods::playerOpen, path.c_str()) != 0; }
  // callback may be nullptr; it runs on a thread of the player's every 500 ms.
  bool playerPlay(const QuorlanePreviewSink* window, JobProgress callback, intptr_t context) {
    return call(&QuorlaneFacadeMethods::playerPlay, window, callback, context) != 0;
  }
  bool playerPause() { return call(&QuorlaneFacadeMethods::playerPause) != 0; }
  // The player's answer to running again: 0 on success.
  int32_t playerResume() { return call(&QuorlaneFacadeMethods::playerResume); }
  void playerStop() { call(&QuorlaneFacadeMethods::playerStop); }
  void playerClose() { call(&QuorlaneFacadeMethods::playerClose); }

  bool mediaOpen(const std::string& path) { return call(&QuorlaneFacadeMethods::mediaOpen, path.c_str()) != 0; }
  void mediaSetWindow(const QuorlanePreviewSink* window) { call(&QuorlaneFacadeMethods::mediaSetWindow, window); }
  bool mediaShowFrame(int32_t n) { return call(&QuorlaneFacadeMethods::mediaShowFrame, n) != 0; }
  int32_t mediaFrameCount() { return call(&QuorlaneFacadeMethods::mediaFrameCount); }
  int32_t mediaDurationSeconds() { return call(&QuorlaneFacadeMethods::mediaDurationSeconds); }
  std::string mediaInfoText() {
    const char* text = call(&QuorlaneFacadeMethods::mediaInfoText);
    return text != nullptr ? std::string(text) : std::string();
  }
  int32_t mediaWidth() { return call(&QuorlaneFacadeMethods::mediaWidth); }
  int32_t mediaHeight() { return call(&QuorlaneFacadeMethods::mediaHeight); }
  void mediaClose() { call(&QuorlaneFacadeMethods::mediaClose); }

  QuorlaneFacade* object() const { return object_; }

 private:
  QuorlaneFacade* object_;
};

}  // namespace quorlane::client
