#pragma once
// What the dialog tests share: a QApplication on the offscreen platform, the scripted engine and
// Pellucor libraries bound as the program binds the real ones, and a presenter that records the
// message boxes instead of showing them.
#include <QString>
#include <QVector>
#include <memory>
#include <string>

#include "app/info/message_boxes.h"
#include "client/engine_binding.h"
#include "client/pellucor_binding.h"
#include "tests/gui/scripted_libraries.h"

class QWidget;

namespace quorlane::test {

// The scripted libraries, bound once per run, with their control exports.
struct ScriptedLibraries {
  std::unique_ptr<client::EngineLibrary> engine;
  std::unique_ptr<client::PellucorLibrary> pellucor;
  TestEngineReset engineReset = nullptr;
  TestEngineScript engineScript = nullptr;
  TestEngineCalls engineCalls = nullptr;
  TestEngineFacades engineFacades = nullptr;
  TestEngineReport engineReport = nullptr;
  TestEngineFrame engineFrame = nullptr;
  TestEngineDiagnostic engineDiagnostic = nullptr;
  TestEngineVideoSize engineVideoSize = nullptr;
  TestPellucorReset pellucorReset = nullptr;
  TestPellucorScript pellucorScript = nullptr;
  TestPellucorCalls pellucorCalls = nullptr;
  TestPellucorReport pellucorReport = nullptr;

  static ScriptedLibraries& get();
  // Default answers, no calls recorded.
  void reset() const;
  // Calls from a thread of its own, as a job's worker does; the answer of the callback.
  uint8_t reportFromWorker(int32_t percent) const;
  void quickTimeReportFromWorker(int32_t kind, int32_t value) const;
  bool frameFromWorker(int32_t width, int32_t height, uint8_t grey) const;
  bool diagnosticFromWorker(const std::string& text) const;
};

struct ShownMessage {
  app::MessageBoxText message;
  QWidget* owner;
};

class RecordingPresenter final : public app::MessagePresenter {
 public:
  void inform(const app::MessageBoxText& message, QWidget* owner) override { shown.push_back({message, owner}); }
  bool confirm(const QString& text, const QString& caption, QWidget*) override {
    questions.push_back(caption + QLatin1Char('|') + text);
    return confirmAnswer;
  }

  QVector<ShownMessage> shown;
  QVector<QString> questions;
  bool confirmAnswer = true;
};

// Waits (processing events) until condition holds, at most a few seconds; its final value.
template <class Condition>
bool waitFor(Condition condition);

}  // namespace quorlane::test

#include <QTest>

template <class Condition>
bool quorlane::test::waitFor(Condition condition) {
  return QTest::qWaitFor(condition, 5000);
}
