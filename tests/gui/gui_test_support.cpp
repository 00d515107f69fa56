/*
 * Binds the scripted engine and Pellucor libraries once per run, fetches their test control
 * exports with dlsym, and runs the GUI tests' main. ScriptedLibraries::get builds one static
 * instance on its first call: the bindings come from the client's bind functions, and the control
 * exports come from a second dlopen of the same files. Each FromWorker helper calls a control
 * export on a fresh thread and joins it, so callbacks reach the program off the interface thread,
 * as a job's worker's would. main picks the offscreen platform unless one is set, filters one
 * platform warning and hands over to GoogleTest.
 */
#include "tests/gui/gui_test_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <thread>

namespace quorlane::test {
namespace {

// Looks up an export by name; a null handle (the library did not open) gives a null pointer
// without calling dlsym, and dlsym itself gives null for a name it cannot find.
template <class Function>
Function symbol(void* handle, const char* name) {
  return handle != nullptr ? reinterpret_cast<Function>(dlsym(handle, name)) : nullptr;
}

// Runs call on a new thread and blocks until it ends, so the caller gets the result at once while
// the callee runs off the calling thread; join comes before return, so the result captured by
// reference outlives the thread, and Result must be default-constructible.
template <class Result, class Call>
Result onWorker(Call call) {
  Result result{};
  std::thread worker([&] { result = call(); });
  worker.join();
  return result;
}

}  // namespace

ScriptedLibraries& ScriptedLibraries::get() {
  // A function-local static set up by a lambda: the language guarantees it is built once, on the
  // first call, with any other first callers waiting for it.
  static ScriptedLibraries libraries = [] {
    ScriptedLibraries bound;
    // The folder comes from a compile-time macro; each library name is appended after "/" by
    // string-literal concatenation.
    const std::string folder = QUORLANE_GUI_TEST_LIBRARIES;
    bound.engine = client::EngineLibrary::bind(folder);
    bound.pellucor = client::PellucorLibrary::bind(folder);
    // The same handles the bindings hold: dlopen of a loaded library hands it out again.
    void* engine = dlopen((folder + "/" QUORLANE_ENGINE_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
    void* pellucor = dlopen((folder + "/" PELLUCOR_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
    // Each control export comes from the handle of its own library and is null when that library
    // or the name is missing.
    bound.engineReset = symbol<TestEngineReset>(engine, "testEngineReset");
    bound.engineScript = symbol<TestEngineScript>(engine, "testEngineScript");
    bound.engineCalls = symbol<TestEngineCalls>(engine, "testEngineCalls");
    bound.engineFacades = symbol<TestEngineFacades>(engine, "testEngineFacades");
    bound.engineReport = symbol<TestEngineReport>(engine, "testEngineReport");
    bound.engineFrame = symbol<TestEngineFrame>(engine, "testEngineFrame");
    bound.engineDiagnostic = symbol<TestEngineDiagnostic>(engine, "testEngineDiagnostic");
    bound.engineVideoSize = symbol<TestEngineVideoSize>(engine, "testEngineVideoSize");
    bound.pellucorReset = symbol<TestPellucorReset>(pellucor, "testPellucorReset");
    bound.pellucorScript = symbol<TestPellucorScript>(pellucor, "testPellucorScript");
    bound.pellucorCalls = symbol<TestPellucorCalls>(pellucor, "testPellucorCalls");
    bound.pellucorReport = symbol<TestPellucorReport>(pellucor, "testPellucorReport");
    return bound;
  }();
  return libraries;
}

// Both libraries are reset together, so each test starts with default answers and empty call logs
// in both; the exports are called directly, so both must have been found.
void ScriptedLibraries::reset() const {
  engineReset();
  pellucorReset();
}

// The program's JobProgress answer to percent, or 0 when no conversion start has stored a
// callback.
uint8_t ScriptedLibraries::reportFromWorker(int32_t percent) const {
  return onWorker<uint8_t>([&] { return engineReport(percent); });
}

// onWorker needs a value type, so the void report is wrapped in a lambda that returns a dummy 0.
void ScriptedLibraries::quickTimeReportFromWorker(int32_t kind, int32_t value) const {
  onWorker<int>([&] {
    pellucorReport(kind, value);
    return 0;
  });
}

// True only when a job start stored a preview sink and that sink reported itself visible.
bool ScriptedLibraries::frameFromWorker(int32_t width, int32_t height, uint8_t grey) const {
  return onWorker<bool>([&] { return engineFrame(width, height, grey) != 0; });
}

// text stays alive throughout because onWorker joins before returning; false when the program has
// set no diagnostic hook.
bool ScriptedLibraries::diagnosticFromWorker(const std::string& text) const {
  return onWorker<bool>([&] { return engineDiagnostic(text.c_str()) != 0; });
}

}  // namespace quorlane::test

namespace {

// The handler Qt had before quietHandler went in; quietHandler forwards every other message to it.
QtMessageHandler standardHandler = nullptr;

// The offscreen platform says, for every shaped window, what it cannot do; the rest goes on.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Only that exact prefix is dropped, whatever the message type.
  if (message.startsWith(QLatin1String("This plugin does not support"))) return;
  if (standardHandler != nullptr) standardHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  // Headless unless a display is asked for explicitly.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Installed before QApplication is built, so warnings printed while the platform plugin loads
  // are filtered too.
  standardHandler = qInstallMessageHandler(quietHandler);
  // Built before GoogleTest parses argv, so QApplication removes the Qt options it recognises
  // first, and it exists before any widget test runs.
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
