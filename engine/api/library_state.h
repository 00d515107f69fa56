#pragma once
#include "engine/job/diagnostic_sink.h"

namespace quorlane {

// The diagnostic sink of this loaded engine library; discards until a host installs a hook.
DiagnosticSink& libraryDiagnostics();

}  // namespace quorlane
