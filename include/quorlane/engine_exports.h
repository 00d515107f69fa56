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
/* Diagnostic texts that start with this prefix are meant for the user: what a job changed in the
   input to fit its target, or how its output differs from the program stream asked for. */
#define QUORLANE_NOTE_PREFIX "Note: "

/* Optional: options for the conversions started after the call; the engine keeps them until the next
   call. A caller that never sets them gets the presets' behaviour (every field 0). size is
   sizeof(QuorlaneJobOptions) as the caller knows it, so the structure can grow; fields past size
   count as 0. Returns non-zero when the options were taken. */
#define QUORLANE_EXPORT_JOB_OPTIONS "QuorlaneSetJobOptions"
typedef struct QuorlaneJobOptions {
  uint32_t size;
  int32_t fitToTarget; /* 1: disc targets get the standard picture size, rate and sound from any input */
  int32_t qualityMode; /* 0: standard encoder, 1: high quality (slower) */
} QuorlaneJobOptions;
typedef uint8_t (*QuorlaneSetJobOptionsFunction)(const QuorlaneJobOptions* options);

#ifdef __cplusplus
}
#endif
