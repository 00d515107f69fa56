#pragma once
/* The engine's objects as the front ends see them. Every object starts with a pointer to its
   method table; each table lists its methods in slot order and every method takes the object
   first. Booleans are bytes (0 = false). Paths are zero-terminated UTF-8 strings. */
#include <stdint.h>

#include "quorlane/job_progress.h"
#include "quorlane/preview_sink.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Delete flag of slot 0: bit 0 set = free the object's memory after destroying it. */
#define QUORLANE_DELETE_MEMORY 1u

/* ---- AVI-to-MPEG converter ---------------------------------------------------------------- */
typedef struct QuorlaneConverter QuorlaneConverter;
typedef struct QuorlaneConverterMethods {
  QuorlaneConverter* (*destroy)(QuorlaneConverter* self, uint32_t deleteFlag); /* 0 */
  void (*release)(QuorlaneConverter* self);                                    /* 1: does nothing */
  uint8_t (*initialise)(QuorlaneConverter* self);                              /* 2 */
  uint8_t (*selfTest)(QuorlaneConverter* self);                                /* 3 */
  uint8_t (*openInput)(QuorlaneConverter* self, const char* path);             /* 4 */
  int32_t (*setOutputPath)(QuorlaneConverter* self, const char* path);         /* 5: length + 1 */
  void (*selectPreset)(QuorlaneConverter* self, int32_t target, uint8_t pal);  /* 6 */
  void (*setSplitSize)(QuorlaneConverter* self, int32_t mebibytes);            /* 7 */
  uint8_t (*start)(QuorlaneConverter* self, const QuorlanePreviewSink* preview, JobProgress callback,
                   intptr_t context); /* 8 */
} QuorlaneConverterMethods;
struct QuorlaneConverter {
  const QuorlaneConverterMethods* methods;
};

/* ---- Media-graph transcoder ----------------------------------------------------------------- */
typedef struct QuorlaneTranscoder QuorlaneTranscoder;
typedef struct QuorlaneTranscoderMethods {
  QuorlaneTranscoder* (*destroy)(QuorlaneTranscoder* self, uint32_t deleteFlag);  /* 0 */
  void (*release)(QuorlaneTranscoder* self);                                      /* 1 */
  uint8_t (*initialise)(QuorlaneTranscoder* self);                                /* 2 */
  uint8_t (*selfTest)(QuorlaneTranscoder* self);                                  /* 3 */
  uint8_t (*openSource)(QuorlaneTranscoder* self, const char* path);              /* 4 */
  int32_t (*setDestination)(QuorlaneTranscoder* self, const char* path);          /* 5 */
  uint8_t (*startConversion)(QuorlaneTranscoder* self, const QuorlanePreviewSink* preview, JobProgress callback,
                             intptr_t context, const char* videoFourCC, int32_t audioFormatTag, int32_t unused1,
                             int32_t unused2, int32_t unused3, int32_t unused4, int32_t unused5); /* 6 */
  void (*stopConversion)(QuorlaneTranscoder* self);                               /* 7 */
  int32_t (*storeValue1)(QuorlaneTranscoder* self, int32_t value);                /* 8 */
  int32_t (*storeValue2)(QuorlaneTranscoder* self, int32_t value);                /* 9 */
} QuorlaneTranscoderMethods;
struct QuorlaneTranscoder {
  const QuorlaneTranscoderMethods* methods;
};

/* ---- Media object: player, media information, single frames --------------------------------- */
typedef struct QuorlaneMedia QuorlaneMedia;
typedef struct QuorlaneMediaMethods {
  QuorlaneMedia* (*destroy)(QuorlaneMedia* self, uint32_t deleteFlag);  /* 0 */
  void (*release)(QuorlaneMedia* self);                                 /* 1: does nothing */
  uint8_t (*initialise)(QuorlaneMedia* self);                           /* 2 */
  uint8_t (*initialiseAgain)(QuorlaneMedia* self);                      /* 3 */
  uint8_t (*openMedia)(QuorlaneMedia* self, const char* path);          /* 4 */
  uint8_t (*play)(QuorlaneMedia* self, const QuorlanePreviewSink* window, JobProgress callback,
                  intptr_t context);                                    /* 5 */
  uint8_t (*pause)(QuorlaneMedia* self);                                /* 6 */
  int32_t (*resume)(QuorlaneMedia* self);                               /* 7 */
  void (*stop)(QuorlaneMedia* self);                                    /* 8 */
  void (*closeMedia)(QuorlaneMedia* self);                              /* 9 */
  uint8_t (*setVolume)(QuorlaneMedia* self, int32_t volume);            /* 10 */
  int32_t (*getVolume)(QuorlaneMedia* self);                            /* 11 */
  uint8_t (*seek)(QuorlaneMedia* self, int32_t milliseconds);           /* 12 */
  int32_t (*duration)(QuorlaneMedia* self);                             /* 13: ms */
  void (*videoSize)(QuorlaneMedia* self, int32_t* width, int32_t* height); /* 14 */
  int32_t (*position)(QuorlaneMedia* self);                             /* 15: ms */
  uint8_t (*hasAudio)(QuorlaneMedia* self);                             /* 16 */
  uint8_t (*hasVideo)(QuorlaneMedia* self);                             /* 17 */
  uint8_t (*toggleFullScreen)(QuorlaneMedia* self);                     /* 18 */
  uint8_t (*fitWindow)(QuorlaneMedia* self);                            /* 19 */
  intptr_t (*notifyOwnerMessage)(QuorlaneMedia* self, const QuorlanePreviewSink* window, uint32_t message,
                                 uintptr_t wParam, intptr_t lParam);    /* 20: quorlane/player_window.h */
  uint8_t (*inspectFile)(QuorlaneMedia* self, const char* path);        /* 21 */
  void (*setFrameWindow)(QuorlaneMedia* self, const QuorlanePreviewSink* window); /* 22 */
  uint8_t (*showFrame)(QuorlaneMedia* self, int32_t frameNumber);       /* 23 */
  int32_t (*frameCount)(QuorlaneMedia* self);                           /* 24 */
  int32_t (*durationSeconds)(QuorlaneMedia* self);                      /* 25 */
  const char* (*infoText)(QuorlaneMedia* self);                         /* 26 */
  int32_t (*videoWidth)(QuorlaneMedia* self);                           /* 27 */
  int32_t (*videoHeight)(QuorlaneMedia* self);                          /* 28 */
  void (*closeInspection)(QuorlaneMedia* self);                         /* 29 */
} QuorlaneMediaMethods;
struct QuorlaneMedia {
  const QuorlaneMediaMethods* methods;
};

/* ---- Facade: the one object the front ends use ----------------------------------------------- */
typedef struct QuorlaneFacade QuorlaneFacade;
typedef struct QuorlaneFacadeMethods {
  QuorlaneFacade* (*destroy)(QuorlaneFacade* self, uint32_t deleteFlag);      /* 0 */
  void (*release)(QuorlaneFacade* self);                                      /* 1: destroys the owned objects */
  uint8_t (*initialise)(QuorlaneFacade* self);                                /* 2 */
  uint8_t (*isReady)(QuorlaneFacade* self);                                   /* 3 */
  void (*selectPreset)(QuorlaneFacade* self, int32_t target, uint8_t pal);    /* 4 */
  void (*setSplitSize)(QuorlaneFacade* self, int32_t mebibytes);              /* 5 */
  uint8_t (*convertToMpeg)(QuorlaneFacade* self, const char* input, const char* output,
                           const QuorlanePreviewSink* preview, JobProgress callback, intptr_t context); /* 6 */
  uint8_t (*convertToDivx)(QuorlaneFacade* self, const char* input, const char* output,
                           const QuorlanePreviewSink* preview, JobProgress callback, intptr_t context); /* 7 */
  uint8_t (*convertToAvi)(QuorlaneFacade* self, const char* input, const char* output,
                          const QuorlanePreviewSink* preview, JobProgress callback, intptr_t context); /* 8 */
  uint8_t (*playerOpen)(QuorlaneFacade* self, const char* path);              /* 9 */
  uint8_t (*playerPlay)(QuorlaneFacade* self, const QuorlanePreviewSink* window, JobProgress callback,
                        intptr_t context);                                    /* 10 */
  uint8_t (*playerPause)(QuorlaneFacade* self);                               /* 11 */
  int32_t (*playerResume)(QuorlaneFacade* self);                              /* 12 */
  void (*playerStop)(QuorlaneFacade* self);                                   /* 13 */
  void (*playerClose)(QuorlaneFacade* self);                                  /* 14 */
  uint8_t (*playerSetVolume)(QuorlaneFacade* self, int32_t volume);           /* 15 */
  int32_t (*playerGetVolume)(QuorlaneFacade* self);                           /* 16 */
  uint8_t (*playerSeek)(QuorlaneFacade* self, int32_t milliseconds);          /* 17 */
  int32_t (*playerDuration)(QuorlaneFacade* self);                            /* 18 */
  void (*playerVideoSize)(QuorlaneFacade* self, int32_t* width, int32_t* height); /* 19 */
  int32_t (*playerPosition)(QuorlaneFacade* self);                            /* 20 */
  uint8_t (*playerHasAudio)(QuorlaneFacade* self);                            /* 21 */
  uint8_t (*playerHasVideo)(QuorlaneFacade* self);                            /* 22 */
  uint8_t (*playerToggleFullScreen)(QuorlaneFacade* self);                    /* 23 */
  uint8_t (*playerFitWindow)(QuorlaneFacade* self);                           /* 24 */
  intptr_t (*playerNotifyOwnerMessage)(QuorlaneFacade* self, const QuorlanePreviewSink* window, uint32_t message,
                                       uintptr_t wParam, intptr_t lParam);    /* 25: quorlane/player_window.h */
  uint8_t (*mediaOpen)(QuorlaneFacade* self, const char* path);               /* 26 */
  void (*mediaSetWindow)(QuorlaneFacade* self, const QuorlanePreviewSink* window); /* 27 */
  uint8_t (*mediaShowFrame)(QuorlaneFacade* self, int32_t frameNumber);       /* 28 */
  int32_t (*mediaFrameCount)(QuorlaneFacade* self);                           /* 29 */
  int32_t (*mediaDurationSeconds)(QuorlaneFacade* self);                      /* 30 */
  const char* (*mediaInfoText)(QuorlaneFacade* self);                         /* 31 */
  int32_t (*mediaWidth)(QuorlaneFacade* self);                                /* 32 */
  int32_t (*mediaHeight)(QuorlaneFacade* self);                               /* 33 */
  void (*mediaClose)(QuorlaneFacade* self);                                   /* 34 */
  void (*noOperation)(QuorlaneFacade* self, intptr_t first, intptr_t second); /* 35 */
} QuorlaneFacadeMethods;
struct QuorlaneFacade {
  const QuorlaneFacadeMethods* methods;
};

#ifdef __cplusplus
}
#endif
