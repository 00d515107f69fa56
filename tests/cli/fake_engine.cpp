// An engine library that lacks the static facade export: the front ends must refuse it.
#include <cstddef>

extern "C" __attribute__((visibility("default"))) void* fakeNewFacade() __asm__("\"_NEW_QUORLANEDLL$0\"");
void* fakeNewFacade() { return nullptr; }
