// An engine library that lacks the static facade export: the front ends must refuse it.
#include <cstddef>

extern "C" __attribute__((visibility("default"))) void* fakeNewFacade() __asm__("_NEW_QUORLANEDLL_0");
void* fakeNewFacade() { return nullptr; }
