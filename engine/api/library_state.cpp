#include "engine/api/library_state.h"

#include "engine/api/pipeline_stages.h"
#include "platform/libav_log.h"

namespace quorlane {
namespace {

void postLibraryLine(const char* line) { libraryDiagnostics().post(line); }

// From the moment the library is loaded, the media libraries' lines go to the diagnostic sink,
// which shows them only to a host that asked for the texts.
[[maybe_unused]] const bool kLibraryLogRouted = (platform::routeLibraryLog(&postLibraryLine), true);

}  // namespace

DiagnosticSink& libraryDiagnostics() {
  static DiagnosticSink sink;
  return sink;
}

ConverterEngine& libraryConverterEngine() {
  static ConverterEngine engine(libraryDiagnostics());
  return engine;
}

EncodeStages& libraryStages() {
  static PipelineStages stages;
  return stages;
}

}  // namespace quorlane
