#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host progress callback: percent 0..99 during a job, 100 once after success, -1 on failure.
   Called on the job's worker thread. Return non-zero to continue, zero to stop the job. */
typedef uint8_t (*JobProgress)(int32_t percent, intptr_t context);

#ifdef __cplusplus
}
#endif
