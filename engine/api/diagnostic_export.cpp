// Beyond the converter's own exports: lets a host (the command line's --verbose) receive the
// engine's diagnostic texts. Without it the texts are discarded.
#include <cstdint>

#include "engine/api/library_state.h"

extern "C" __attribute__((visibility("default"))) void QuorlaneSetDiagnosticHook(quorlane::DiagnosticHook hook,
                                                                                 intptr_t context) {
  quorlane::libraryDiagnostics().setHook(hook, context);
}
