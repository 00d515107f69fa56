#pragma once
/* libPellucor.so: QuickTime (MOV/MP4) and Flash (SWF) files to AVI. The program binds it by name
   from its own folder and finds its one factory by the decorated name below. The object starts with
   a pointer to its method table; every method takes the object first. Booleans are bytes
   (0 = false); paths are zero-terminated UTF-8 strings. */
#include <stdint.h>

#include "quorlane/preview_sink.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PELLUCOR_LIBRARY "libPellucor.so"

/* Heap factory: a new initialised object each call, or none. */
#define PELLUCOR_EXPORT_NEW "_NEW_PELLUCOR@0"
typedef void* (*PellucorFactory)(void);

/* Delete flag of slot 0: bit 0 set = free the object's memory after destroying it. */
#define PELLUCOR_DELETE_MEMORY 1u

/* QuickTime status (slot 7). */
#define PELLUCOR_STATUS_READY 0          /* MOV/MP4 and SWF reading, their decoders and the AVI output present */
#define PELLUCOR_STATUS_MISSING 1        /* the MOV/MP4 demuxer or one of its usual decoders (H.264, MPEG-4
                                            Part 2, AAC) is missing */
#define PELLUCOR_STATUS_INCOMPLETE 2     /* MOV/MP4 can be read but the AVI output cannot be written (the Motion
                                            JPEG encoder or the AVI multiplexer is missing) */

/* Report kinds and end outcomes of QuickTimeProgress. */
#define PELLUCOR_REPORT_PROGRESS 1       /* value: progress in hundredths of a percent, 0 ... 10000 */
#define PELLUCOR_REPORT_END 2            /* value: one of the outcomes below; the last report of a job */
#define PELLUCOR_OUTCOME_DONE 0          /* the AVI file is complete */
#define PELLUCOR_OUTCOME_MISSING 1       /* the status is PELLUCOR_STATUS_MISSING: nothing was done */
#define PELLUCOR_OUTCOME_INCOMPLETE 2    /* the status is PELLUCOR_STATUS_INCOMPLETE: nothing was done */
#define PELLUCOR_OUTCOME_CONVERT_ERROR 3 /* the conversion failed on the way */
#define PELLUCOR_OUTCOME_OPEN_INPUT 4    /* the input cannot be opened or holds nothing it can decode */
#define PELLUCOR_OUTCOME_OPEN_OUTPUT 5   /* the output cannot be written, or no stream of the input can be
                                            converted */
#define PELLUCOR_OUTCOME_INITIALISE 6    /* no files were set, or a job is already running */

/* The host's report callback, called on Pellucor's worker thread. context: the value the host gave
   with the callback (slot 5); report: two 32-bit integers (kind, value), valid during the call. */
typedef void (*QuickTimeProgress)(intptr_t context, const int32_t* report);

typedef struct Pellucor Pellucor;
typedef struct PellucorMethods {
  Pellucor* (*destroy)(Pellucor* self, uint32_t deleteFlag);            /* 0: stops a running job */
  void (*release)(Pellucor* self);                                      /* 1: destroys the object */
  uint8_t (*initialise)(Pellucor* self);                                /* 2 */
  int32_t (*reserved)(Pellucor* self);                                  /* 3: answers 0 */
  /* 4: the input and the output of the next start; false when either is none. */
  uint8_t (*setFiles)(Pellucor* self, const char* input, const char* output);
  /* 5: where the frames being converted are shown (none: no preview), the report callback (none: no
     reports) and the value handed back with each report. */
  void (*setWindow)(Pellucor* self, const QuorlanePreviewSink* window, QuickTimeProgress callback,
                    intptr_t context);
  /* 6: starts the conversion in the background; true when its worker runs. Every start ends with
     exactly one end report: from the worker, or, when it cannot start (no files, a job running,
     support missing), on the caller's thread before start returns. A completed job reports the
     progress 10000 just before its end report. */
  uint8_t (*start)(Pellucor* self);
  int32_t (*quickTimeStatus)(Pellucor* self);                           /* 7: PELLUCOR_STATUS_... */
  /* 8: ends a running conversion at once; no report follows once it returns. The output is left as
     written so far. */
  void (*stop)(Pellucor* self);
  /* 9: true for a QuickTime MOV/MP4 file, or an SWF file with embedded video or sound, that it can
     convert; false for anything else (SWF with vector animation only, other containers, damaged
     files). */
  uint8_t (*check)(Pellucor* self, const char* path);
} PellucorMethods;
struct Pellucor {
  const PellucorMethods* methods;
};

#ifdef __cplusplus
}
#endif
