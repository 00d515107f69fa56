#include "engine/api/library_state.h"

#include "engine/api/pipeline_stages.h"

namespace quorlane {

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
