#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where the engine shows the frames of a running job, or the frame of an inspected file.
   The front end hands one over where a window is expected and keeps it alive while the engine
   may use it. Both functions are called on the engine's threads (a job's worker thread, or the
   caller's thread for single frames); a host hands the picture over to its own interface thread. */
typedef struct QuorlanePreviewSink {
  intptr_t context;
  /* Non-zero while the preview is shown; the engine skips frames while it answers zero. */
  uint8_t (*isVisible)(intptr_t context);
  /* One picture: width x height pixels of 4 bytes each (blue, green, red, unused), rows of
     pitch bytes. bottomUp non-zero: the first row in memory is the bottom row of the picture.
     The pixels are valid only during the call. */
  void (*showFrame)(intptr_t context, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                    uint8_t bottomUp);
} QuorlanePreviewSink;

#ifdef __cplusplus
}
#endif
