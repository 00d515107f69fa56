// Beyond the converter's own exports: lets a host (the command line's --verbose) receive the
// engine's diagnostic texts, and set the options of the conversions it starts next.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/api/library_state.h"
#include "quorlane/engine_exports.h"

extern "C" __attribute__((visibility("default"))) void QuorlaneSetDiagnosticHook(quorlane::DiagnosticHook hook,
                                                                                 intptr_t context) {
  quorlane::libraryDiagnostics().setHook(hook, context);
}

// Fields past the caller's size count as 0; a null pointer or a size too small for the size
// field itself is refused.
extern "C" __attribute__((visibility("default"))) uint8_t QuorlaneSetJobOptions(const QuorlaneJobOptions* options) {
  if (options == nullptr || options->size < sizeof(options->size)) return 0;
  QuorlaneJobOptions known{};
  std::memcpy(&known, options, std::min<size_t>(options->size, sizeof(known)));
  if (known.qualityMode < 0 || known.qualityMode > 1) return 0;
  quorlane::JobOptions next;
  next.fitToTarget = known.fitToTarget != 0;
  next.qualityMode = known.qualityMode;
  quorlane::libraryConverterEngine().setOptions(next);
  return 1;
}
