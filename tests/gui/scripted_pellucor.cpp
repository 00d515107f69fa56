// A Pellucor library with scripted answers: it records what the program calls and lets a test send
// the reports of a conversion from a thread of its own.
#include <mutex>
#include <string>

#include "pellucor/pellucor.h"
#include "tests/gui/scripted_libraries.h"
#include "tests/gui/scripted_state.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The scripted answers for check and start, the call log, and the callback stored by setWindow.
struct Script {
  bool check = true;
  bool start = true;
  std::string calls;
  std::string callsCopy;
  QuickTimeProgress callback = nullptr;
  intptr_t context = 0;
};

using State = quorlane::test::ScriptedState<Script>;
Script& script() { return State::script(); }
std::mutex& scriptMutex() { return State::mutex(); }
void record(const std::string& call) { State::record(call); }
std::string text(const char* value) { return quorlane::test::loggedText(value); }

// Reads the callback and context under the lock and calls outside it; the report reaches the
// callback as a two-element array, kind then value, and is dropped when setWindow has stored no
// callback.
void report(int32_t kind, int32_t value) {
  QuickTimeProgress callback = nullptr;
  intptr_t context = 0;
  {
    std::lock_guard lock(scriptMutex());
    callback = script().callback;
    context = script().context;
  }
  const int32_t pair[2] = {kind, value};
  if (callback != nullptr) callback(context, pair);
}

const PellucorMethods kMethods = [] {
  PellucorMethods m{};
  // Logs before deleting, so the entry is written even when self is freed.
  m.destroy = [](Pellucor* self, uint32_t flag) {
    record("destroy()");
    if ((flag & PELLUCOR_DELETE_MEMORY) != 0) delete self;
    return self;
  };
  // Goes through the table's own destroy with the memory flag, so it logs destroy() and also frees
  // the object.
  m.release = [](Pellucor* self) { kMethods.destroy(self, PELLUCOR_DELETE_MEMORY); };
  m.initialise = [](Pellucor*) -> uint8_t { return 1; };
  m.reserved = [](Pellucor*) -> int32_t { return 0; };
  m.setFiles = [](Pellucor*, const char* input, const char* output) -> uint8_t {
    record("setFiles(" + text(input) + "," + text(output) + ")");
    // Succeeds only when both paths are given; the log shows (none) for a missing one.
    return input != nullptr && output != nullptr;
  };
  // Only the callback and context are kept; the window is merely logged as preview or none.
  m.setWindow = [](Pellucor*, const QuorlanePreviewSink* window, QuickTimeProgress callback, intptr_t context) {
    record(std::string("setWindow(") + (window != nullptr ? "preview" : "none") + ")");
    std::lock_guard lock(scriptMutex());
    script().callback = callback;
    script().context = context;
  };
  m.start = [](Pellucor*) -> uint8_t {
    record("start()");
    bool started = false;
    {
      std::lock_guard lock(scriptMutex());
      started = script().start;
    }
    // A scripted failure is first sent through the callback as an end report with the initialise
    // outcome, and then start answers 0, so the program hears of it both ways.
    if (!started) report(PELLUCOR_REPORT_END, PELLUCOR_OUTCOME_INITIALISE);
    return started ? 1 : 0;
  };
  m.quickTimeStatus = [](Pellucor*) -> int32_t { return PELLUCOR_STATUS_READY; };
  m.stop = [](Pellucor*) { record("stop()"); };
  m.check = [](Pellucor*, const char* path) -> uint8_t {
    record("check(" + text(path) + ")");
    std::lock_guard lock(scriptMutex());
    return script().check ? 1 : 0;
  };
  return m;
}();

}  // namespace

EXPORT void* scriptedNewPellucor() __asm__("_NEW_PELLUCOR_0");
// Each object is logged as newObject() and belongs to the caller until release, or destroy with
// the delete flag.
void* scriptedNewPellucor() {
  record("newObject()");
  return new Pellucor{&kMethods};
}

EXPORT void testPellucorReset() { State::reset(); }

EXPORT void testPellucorScript(uint8_t check, uint8_t start) {
  std::lock_guard lock(scriptMutex());
  script().check = check != 0;
  script().start = start != 0;
}

EXPORT const char* testPellucorCalls() { return State::calls(); }

EXPORT void testPellucorReport(int32_t kind, int32_t value) { report(kind, value); }
