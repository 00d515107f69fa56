#pragma once
// The control exports of the scripted engine and Pellucor libraries the dialog tests load in place
// of the real ones. A test finds them with dlsym on the library the program bound.
#include <stdint.h>

extern "C" {
// Engine: forgets every call and restores the default answers (everything succeeds).
typedef void (*TestEngineReset)(void);
// Engine: what mediaOpen and the three conversions answer, and the information text.
typedef void (*TestEngineScript)(uint8_t mediaOpen, uint8_t convert, const char* infoText);
// Engine: the calls made so far, one "name(arguments)" per line; valid until the next call.
typedef const char* (*TestEngineCalls)(void);
// Engine: facades created so far.
typedef int32_t (*TestEngineFacades)(void);
// Engine: a report of the running job through the stored callback, on the caller's thread; the
// callback's answer.
typedef uint8_t (*TestEngineReport)(int32_t percent);
// Engine: one frame of the given size and grey level through the stored preview, when it is visible;
// false when no preview is stored or it is not visible.
typedef uint8_t (*TestEngineFrame)(int32_t width, int32_t height, uint8_t grey);
// Engine: one diagnostic text through the hook the program set, on the caller's thread; false when
// no hook is set.
typedef uint8_t (*TestEngineDiagnostic)(const char* text);
// Engine: the picture size the inspection reports (0 x 0, the default: no video); showFrame draws a
// grey picture of that size into the frame window.
typedef void (*TestEngineVideoSize)(int32_t width, int32_t height);

// Pellucor: forgets every call, check answers true, start answers true.
typedef void (*TestPellucorReset)(void);
typedef void (*TestPellucorScript)(uint8_t check, uint8_t start);
typedef const char* (*TestPellucorCalls)(void);
// Pellucor: a (kind, value) report through the stored callback, on the caller's thread.
typedef void (*TestPellucorReport)(int32_t kind, int32_t value);
}
