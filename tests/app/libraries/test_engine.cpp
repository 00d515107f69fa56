// A stand-in engine library for the start-up tests: facade factories that give no object, and a
// job-options export that keeps what it was given for the test to read back.
#include <cstring>

#include "quorlane/engine_exports.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT void* testNewFacade() __asm__("_NEW_QUORLANEDLL_0");
void* testNewFacade() { return nullptr; }

#ifndef WITHOUT_STATIC_FACTORY
TEST_EXPORT void* testStaticFacade() __asm__("_NEW_00_QUORLANEDLL_0");
void* testStaticFacade() { return nullptr; }
#endif

namespace {
QuorlaneJobOptions lastOptions{};
int optionCalls = 0;
}  // namespace

TEST_EXPORT uint8_t QuorlaneSetJobOptions(const QuorlaneJobOptions* options) {
  std::memset(&lastOptions, 0, sizeof lastOptions);
  std::memcpy(&lastOptions, options, options->size < sizeof lastOptions ? options->size : sizeof lastOptions);
  ++optionCalls;
  return 1;
}

// For the tests: the options of the last call and the number of calls.
TEST_EXPORT const QuorlaneJobOptions* testLastJobOptions(int* calls) {
  *calls = optionCalls;
  return &lastOptions;
}
