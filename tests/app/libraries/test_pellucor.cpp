// A stand-in Pellucor for the start-up tests: its QuickTime status (slot 7) is the value of
// QUORLANE_TEST_QUICKTIME_STATUS (0 when unset); it converts nothing.
#include <cstdlib>

#include "pellucor/pellucor.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef WITHOUT_FACTORY
namespace {

// The memory is freed only when the PELLUCOR_DELETE_MEMORY bit is set; the pointer is returned
// either way.
Pellucor* destroy(Pellucor* self, uint32_t deleteFlag) {
  if ((deleteFlag & PELLUCOR_DELETE_MEMORY) != 0) delete self;
  return self;
}
// release deletes the object through destroy, so the object may not be used after this call.
void release(Pellucor* self) { destroy(self, PELLUCOR_DELETE_MEMORY); }
uint8_t initialise(Pellucor*) { return 1; }
int32_t reserved(Pellucor*) { return 0; }
uint8_t setFiles(Pellucor*, const char*, const char*) { return 0; }
void setWindow(Pellucor*, const QuorlanePreviewSink*, QuickTimeProgress, intptr_t) {}
uint8_t start(Pellucor*) { return 0; }
int32_t quickTimeStatus(Pellucor*) {
  const char* status = std::getenv("QUORLANE_TEST_QUICKTIME_STATUS");
  // atoi turns non-numeric text into 0.
  return status != nullptr ? std::atoi(status) : PELLUCOR_STATUS_READY;
}
void stop(Pellucor*) {}
uint8_t check(Pellucor*, const char*) { return 0; }

// Aggregate initialisation fills the PellucorMethods table in declaration order, so this order
// must match that struct's field order.
const PellucorMethods kMethods = {destroy, release, initialise, reserved, setFiles,
                                  setWindow, start, quickTimeStatus, stop, check};

}  // namespace

TEST_EXPORT void* testNewPellucor() __asm__("_NEW_PELLUCOR_0");
// The __asm__ label sets the exported symbol name that the binding looks up; each call allocates a
// new object.
void* testNewPellucor() { return new Pellucor{&kMethods}; }
#else
// A build with WITHOUT_FACTORY exports only this symbol, so the binding finds no Pellucor factory.
TEST_EXPORT int testPellucorWithoutFactory() { return 0; }
#endif
