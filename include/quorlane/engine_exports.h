#pragma once
/* The exports of libQuorlaneDll.so. The factories are found by these exact decorated names. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUORLANE_ENGINE_LIBRARY "libQuorlaneDll.so"

/* Heap factories: a new object each call, or none. */
#define QUORLANE_EXPORT_NEW_CONVERTER "_NEW_AVICONVERTDLL@0"
#define QUORLANE_EXPORT_NEW_TRANSCODER "_NEW_MEDIACONVERTDLL@0"
#define QUORLANE_EXPORT_NEW_MEDIA "_NEW_MEDIAPLAYDLL@0"
#define QUORLANE_EXPORT_NEW_FACADE "_NEW_QUORLANEDLL@0"
/* Static factories: the library's single instance of the kind, or none. */
#define QUORLANE_EXPORT_STATIC_CONVERTER "_NEW_00_AVICONVERTDLL@0"
#define QUORLANE_EXPORT_STATIC_TRANSCODER "_NEW_00_MEDIACONVERTDLL@0"
#define QUORLANE_EXPORT_STATIC_MEDIA "_NEW_00_MEDIAPLAYDLL@0"
#define QUORLANE_EXPORT_STATIC_FACADE "_NEW_00_QUORLANEDLL@0"

/* Every factory takes nothing and returns the object (its method-table pointer first). */
typedef void* (*QuorlaneFactory)(void);

/* Optional: hands every diagnostic text of the engine to a host hook (text valid during the call). */
#define QUORLANE_EXPORT_DIAGNOSTIC_HOOK "QuorlaneSetDiagnosticHook"
typedef void (*QuorlaneDiagnosticHook)(intptr_t context, const char* text);
typedef void (*QuorlaneSetDiagnosticHookFunction)(QuorlaneDiagnosticHook hook, intptr_t context);

#ifdef __cplusplus
}
#endif
