#include "engine/api/library_state.h"

namespace quorlane {

DiagnosticSink& libraryDiagnostics() {
  static DiagnosticSink sink;
  return sink;
}

}  // namespace quorlane
