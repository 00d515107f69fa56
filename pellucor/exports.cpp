// The factory the program looks up by its decorated name "_NEW_PELLUCOR@0".
#include "pellucor/pellucor_object.h"

// Linked with '_' in place of the '@'; the build's decorate step writes the '@' afterwards.
extern "C" __attribute__((visibility("default"))) void* pellucorNew() __asm__("_NEW_PELLUCOR_0");

void* pellucorNew() { return quorlane::pellucor::newPellucorObject(); }
