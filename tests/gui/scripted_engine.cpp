// An engine library with scripted answers: it records what the program calls and lets a test send
// the reports and frames of a job from a thread of its own.
#include <mutex>
#include <string>

#include "quorlane/engine_exports.h"
#include "quorlane/engine_objects.h"
#include "tests/gui/scripted_libraries.h"
#include "tests/gui/scripted_state.h"

// Makes each export an unmangled C symbol that is visible outside the shared library, so dlsym
// finds it by its plain name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Everything the scripted engine answers and remembers, shared by all facades and replaced as a
// whole on reset; the fields after the call log hold what the program handed over, so tests can
// drive it later.
struct Script {
  bool mediaOpen = true;
  bool convert = true;
  std::string infoText = "File Type:AVI\r\n\r\nVideo Info:\r\n";
  // record appends to calls; testEngineCalls hands out callsCopy, so a pointer a caller holds is
  // not disturbed by later appends.
  std::string calls;
  std::string callsCopy;
  int32_t facades = 0;
  // The last started job's progress callback and its context, used by testEngineReport.
  JobProgress callback = nullptr;
  intptr_t context = 0;
  // Set when a job start handed a preview sink; the sink struct itself is copied, not the pointer
  // to it.
  bool hasPreview = false;
  QuorlanePreviewSink preview{};
  QuorlaneDiagnosticHook hook = nullptr;
  intptr_t hookContext = 0;
  int32_t videoWidth = 0;
  int32_t videoHeight = 0;
  // The window mediaSetWindow installed for mediaShowFrame; cleared when it is passed null.
  bool hasFrameWindow = false;
  QuorlanePreviewSink frameWindow{};
};

using State = quorlane::test::ScriptedState<Script>;
Script& script() { return State::script(); }
std::mutex& scriptMutex() { return State::mutex(); }
void record(const std::string& call) { State::record(call); }
std::string text(const char* value) { return quorlane::test::loggedText(value); }

// Shared by the three conversions: logs the call by name, then, if conversion is scripted to
// succeed, keeps the callback, the context and a copy of the preview sink for later reports and
// frames and answers 1; otherwise it stores nothing and answers 0. record takes the mutex itself,
// so it runs before the lock here; under the lock a std::mutex would deadlock.
uint8_t startJob(const char* name, const char* input, const char* output, const QuorlanePreviewSink* preview,
                 JobProgress callback, intptr_t context) {
  record(std::string(name) + "(" + text(input) + "," + text(output) + ")");
  std::lock_guard lock(scriptMutex());
  Script& s = script();
  if (!s.convert) return 0;
  s.callback = callback;
  s.context = context;
  s.hasPreview = preview != nullptr;
  if (preview != nullptr) s.preview = *preview;
  return 1;
}

// Deletes only when the memory flag is set and returns self either way, so a caller must not use
// the result after a deleting call.
QuorlaneFacade* destroyFacade(QuorlaneFacade* self, uint32_t flag) {
  if ((flag & QUORLANE_DELETE_MEMORY) != 0) delete self;
  return self;
}

// Filled once by a lambda so each entry can be set by name; every facade points at this one table.
const QuorlaneFacadeMethods kMethods = [] {
  QuorlaneFacadeMethods m{};
  m.destroy = &destroyFacade;
  // release only logs; it does not free the facade.
  m.release = [](QuorlaneFacade*) { record("release()"); };
  m.initialise = [](QuorlaneFacade*) -> uint8_t { return 1; };
  m.isReady = [](QuorlaneFacade*) -> uint8_t { return 1; };
  m.selectPreset = [](QuorlaneFacade*, int32_t target, uint8_t pal) {
    record("selectPreset(" + std::to_string(target) + "," + std::to_string(pal) + ")");
  };
  m.convertToMpeg = [](QuorlaneFacade*, const char* in, const char* out, const QuorlanePreviewSink* preview,
                       JobProgress callback, intptr_t context) {
    return startJob("convertToMpeg", in, out, preview, callback, context);
  };
  m.convertToDivx = [](QuorlaneFacade*, const char* in, const char* out, const QuorlanePreviewSink* preview,
                       JobProgress callback, intptr_t context) {
    return startJob("convertToDivx", in, out, preview, callback, context);
  };
  m.convertToAvi = [](QuorlaneFacade*, const char* in, const char* out, const QuorlanePreviewSink* preview,
                      JobProgress callback, intptr_t context) {
    return startJob("convertToAvi", in, out, preview, callback, context);
  };
  m.mediaOpen = [](QuorlaneFacade*, const char* path) -> uint8_t {
    record("mediaOpen(" + text(path) + ")");
    std::lock_guard lock(scriptMutex());
    return script().mediaOpen ? 1 : 0;
  };
  m.playerOpen = [](QuorlaneFacade*, const char* path) -> uint8_t {
    record("playerOpen(" + text(path) + ")");
    std::lock_guard lock(scriptMutex());
    return script().mediaOpen ? 1 : 0;
  };
  m.playerPlay = [](QuorlaneFacade*, const QuorlanePreviewSink* window, JobProgress, intptr_t) -> uint8_t {
    record(std::string("playerPlay(") + (window != nullptr ? "window" : "(none)") + ")");
    return 1;
  };
  m.playerPause = [](QuorlaneFacade*) -> uint8_t {
    record("playerPause()");
    return 1;
  };
  m.playerResume = [](QuorlaneFacade*) -> int32_t {
    record("playerResume()");
    return 0;  // success, as the player answers
  };
  m.playerStop = [](QuorlaneFacade*) { record("playerStop()"); };
  m.playerClose = [](QuorlaneFacade*) { record("playerClose()"); };
  // Logs whether a window was given and keeps a copy of it under the lock for mediaShowFrame.
  m.mediaSetWindow = [](QuorlaneFacade*, const QuorlanePreviewSink* window) {
    record(std::string("mediaSetWindow(") + (window != nullptr ? "window" : "(none)") + ")");
    std::lock_guard lock(scriptMutex());
    script().hasFrameWindow = window != nullptr;
    if (window != nullptr) script().frameWindow = *window;
  };
  // Copies what it needs under the lock and calls the window only after releasing it, so program
  // code run by showFrame never runs while the script's mutex is held.
  m.mediaShowFrame = [](QuorlaneFacade*, int32_t n) -> uint8_t {
    record("mediaShowFrame(" + std::to_string(n) + ")");
    int32_t width = 0;
    int32_t height = 0;
    QuorlanePreviewSink window{};
    {
      std::lock_guard lock(scriptMutex());
      // With no window set the call still succeeds and draws nothing.
      if (!script().hasFrameWindow) return 1;
      width = script().videoWidth;
      height = script().videoHeight;
      window = script().frameWindow;
    }
    if (width > 0 && height > 0 && window.isVisible(window.context) != 0) {
      // A picture of the scripted size in which every byte is 128, with rows of width*4 bytes; 64
      // x 48 gives 12288 bytes.
      const std::string pixels(static_cast<size_t>(width) * height * 4, static_cast<char>(128));
      window.showFrame(window.context, reinterpret_cast<const uint8_t*>(pixels.data()), width, height, width * 4, 1);
    }
    return 1;
  };
  m.mediaWidth = [](QuorlaneFacade*) -> int32_t {
    std::lock_guard lock(scriptMutex());
    return script().videoWidth;
  };
  m.mediaHeight = [](QuorlaneFacade*) -> int32_t {
    std::lock_guard lock(scriptMutex());
    return script().videoHeight;
  };
  // Points into the script's string, which stays valid until the text is scripted again or the
  // script is reset.
  m.mediaInfoText = [](QuorlaneFacade*) -> const char* {
    record("mediaInfoText()");
    return script().infoText.c_str();
  };
  m.mediaClose = [](QuorlaneFacade*) { record("mediaClose()"); };
  return m;
}();

}  // namespace

// The __asm__ label gives the export this exact symbol name in place of scriptedNewFacade.
EXPORT void* scriptedNewFacade() __asm__("_NEW_QUORLANEDLL_0");
void* scriptedNewFacade() {
  // Each new facade is logged and counted; testEngineFacades reports the count.
  record("newFacade()");
  {
    std::lock_guard lock(scriptMutex());
    ++script().facades;
  }
  return new QuorlaneFacade{&kMethods};
}

EXPORT void* scriptedStaticFacade() __asm__("_NEW_00_QUORLANEDLL_0");
void* scriptedStaticFacade() {
  // One shared facade that is never logged or counted.
  static QuorlaneFacade instance{&kMethods};
  return &instance;
}

// Not in the call log: the program sets it around every job.
EXPORT void QuorlaneSetDiagnosticHook(QuorlaneDiagnosticHook hook, intptr_t context) {
  // Overwrites any earlier hook; with a null hook testEngineDiagnostic answers 0.
  std::lock_guard lock(scriptMutex());
  script().hook = hook;
  script().hookContext = context;
}

// Replaces the whole script with a fresh one: default answers, an empty log, zero facades and no
// stored callback, preview, window or hook.
EXPORT void testEngineReset() { State::reset(); }

// A null infoText keeps the current text, so a test can change only the two answers.
EXPORT void testEngineScript(uint8_t mediaOpen, uint8_t convert, const char* infoText) {
  std::lock_guard lock(scriptMutex());
  script().mediaOpen = mediaOpen != 0;
  script().convert = convert != 0;
  if (infoText != nullptr) script().infoText = infoText;
}

// 0 x 0, the default, means no video, and mediaShowFrame then draws nothing.
EXPORT void testEngineVideoSize(int32_t width, int32_t height) {
  std::lock_guard lock(scriptMutex());
  script().videoWidth = width;
  script().videoHeight = height;
}

EXPORT const char* testEngineCalls() { return State::calls(); }

EXPORT int32_t testEngineFacades() {
  std::lock_guard lock(scriptMutex());
  return script().facades;
}

// Copies the callback under the lock and calls it afterwards, so the program's callback runs
// without the mutex held; answers 0 when no job has stored one.
EXPORT uint8_t testEngineReport(int32_t percent) {
  JobProgress callback = nullptr;
  intptr_t context = 0;
  {
    std::lock_guard lock(scriptMutex());
    callback = script().callback;
    context = script().context;
  }
  return callback != nullptr ? callback(percent, context) : 0;
}

EXPORT uint8_t testEngineDiagnostic(const char* text) {
  QuorlaneDiagnosticHook hook = nullptr;
  intptr_t context = 0;
  {
    std::lock_guard lock(scriptMutex());
    hook = script().hook;
    context = script().hookContext;
  }
  if (hook == nullptr) return 0;
  hook(context, text);
  return 1;
}

// Uses the preview stored at the last job start; draws nothing and answers 0 when none was stored
// or it reports itself invisible.
EXPORT uint8_t testEngineFrame(int32_t width, int32_t height, uint8_t grey) {
  QuorlanePreviewSink preview{};
  {
    std::lock_guard lock(scriptMutex());
    if (!script().hasPreview) return 0;
    preview = script().preview;
  }
  if (preview.isVisible(preview.context) == 0) return 0;
  // grey fills every byte; 8 x 6 gives 192 bytes in rows of 32.
  const std::string pixels(static_cast<size_t>(width) * height * 4, static_cast<char>(grey));
  preview.showFrame(preview.context, reinterpret_cast<const uint8_t*>(pixels.data()), width, height, width * 4, 1);
  return 1;
}
