/* A host that knows the engine only by its exported names and slot numbers: it includes no header
   of the project. Plays a video file and a sound file through the facade without a window, and
   checks what the player answers. Arguments: engine library, video file (H.264 + MP3) and its
   length in ms, sound file. Exit status: the number of failed checks. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct Engine {
  void** slots;
} Engine;

typedef void* (*Factory)(void);
typedef void (*Destroy)(Engine*, uint32_t);
typedef void (*NoArguments)(Engine*);
typedef uint8_t (*Open)(Engine*, const char*);
typedef uint8_t (*Progress)(int32_t, intptr_t);
typedef uint8_t (*Play)(Engine*, const void*, Progress, intptr_t);
typedef uint8_t (*Answer)(Engine*);
typedef int32_t (*Number)(Engine*);
typedef uint8_t (*Seek)(Engine*, int32_t);
typedef void (*Size)(Engine*, int32_t*, int32_t*);
typedef intptr_t (*Message)(Engine*, const void*, uint32_t, uintptr_t, intptr_t);

/* The player window offer, laid out as the engine documents it. */
typedef struct PlayerWindow {
  uint32_t size;
  intptr_t context;
  void (*setFullScreen)(intptr_t context, uint8_t fullScreen);
  void (*fitToWindow)(intptr_t context);
} PlayerWindow;
#define PLAYER_WINDOW_MESSAGE 0x8051u

static void recordFullScreen(intptr_t context, uint8_t fullScreen) { *(int*)context = fullScreen ? 1 : 2; }

enum {
  kDestroy = 0, kRelease = 1, kOpen = 9, kPlay = 10, kPause = 11, kResume = 12, kStop = 13, kClose = 14,
  kSeek = 17, kDuration = 18, kVideoSize = 19, kPosition = 20, kHasAudio = 21, kHasVideo = 22,
  kToggleFullScreen = 23, kFitWindow = 24, kMessage = 25
};

static int failures = 0;
#define CHECK(condition)                                               \
  do {                                                                 \
    if (!(condition)) {                                                \
      fprintf(stderr, "failed at line %d: %s\n", __LINE__, #condition); \
      ++failures;                                                      \
    }                                                                  \
  } while (0)

typedef struct Reports {
  int32_t values[256];
  volatile int count;
} Reports;

static uint8_t report(int32_t percent, intptr_t context) {
  Reports* reports = (Reports*)context;
  if (reports->count < 256) reports->values[reports->count] = percent;
  __atomic_add_fetch(&reports->count, 1, __ATOMIC_SEQ_CST);
  return 1;
}

static double nowMilliseconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static void sleepMilliseconds(int ms) {
  struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

static int reportCount(Reports* reports) { return __atomic_load_n(&reports->count, __ATOMIC_SEQ_CST); }

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s ENGINE VIDEO VIDEO_MS SOUND\n", argv[0]);
    return 100;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 100;
  }
  Factory factory = (Factory)dlsym(library, "_NEW_QUORLANEDLL@0");
  Engine* facade = factory != NULL ? (Engine*)factory() : NULL;
  if (facade == NULL) {
    fprintf(stderr, "no facade\n");
    return 100;
  }
  void** s = facade->slots;
  const int32_t length = atoi(argv[3]);

  CHECK(((Open)s[kOpen])(facade, argv[2]) == 1);
  CHECK(((Answer)s[kHasVideo])(facade) == 1);
  CHECK(((Answer)s[kHasAudio])(facade) == 1);
  const int32_t duration = ((Number)s[kDuration])(facade);
  CHECK(abs(duration - length) <= 100);

  /* Full screen is a request to the host, once the host has offered to take it. */
  CHECK(((Answer)s[kToggleFullScreen])(facade) == 0);
  int fullScreen = 0;
  const PlayerWindow offer = {sizeof(PlayerWindow), (intptr_t)&fullScreen, recordFullScreen, NULL};
  CHECK(((Message)s[kMessage])(facade, NULL, 0x0005u, 0, 0) == 0);
  CHECK(((Message)s[kMessage])(facade, NULL, PLAYER_WINDOW_MESSAGE, 0, (intptr_t)&offer) == 1);
  CHECK(((Answer)s[kToggleFullScreen])(facade) == 1 && fullScreen == 1);
  CHECK(((Answer)s[kToggleFullScreen])(facade) == 1 && fullScreen == 2);
  CHECK(((Answer)s[kFitWindow])(facade) == 0); /* no window, and no fit request offered */

  Reports reports;
  memset(&reports, 0, sizeof reports);
  CHECK(((Play)s[kPlay])(facade, NULL, report, (intptr_t)&reports) == 1);
  /* Reports every 500 ms; wait for three of them (20 s at most). */
  for (int waited = 0; reportCount(&reports) < 3 && waited < 20000; waited += 10) sleepMilliseconds(10);
  CHECK(reportCount(&reports) >= 3);
  for (int i = 0; i < reportCount(&reports) && i < 3; ++i) {
    CHECK(reports.values[i] >= 0 && reports.values[i] <= 99);
    if (i > 0) CHECK(reports.values[i] >= reports.values[i - 1]);
  }
  /* The position follows real time. */
  ((Seek)s[kSeek])(facade, 0);
  const double start = nowMilliseconds();
  const int32_t from = ((Number)s[kPosition])(facade);
  sleepMilliseconds(1000);
  const int32_t to = ((Number)s[kPosition])(facade);
  const double elapsed = nowMilliseconds() - start;
  const double speed = (to - from) / elapsed;
  fprintf(stderr, "position moved %d ms in %.0f ms\n", to - from, elapsed);
  CHECK(speed > 0.95 && speed < 1.05);

  CHECK(((Answer)s[kPause])(facade) == 1);
  const int32_t held = ((Number)s[kPosition])(facade);
  sleepMilliseconds(600);
  CHECK(((Number)s[kPosition])(facade) == held);
  CHECK(((Seek)s[kSeek])(facade, 500) == 1);
  CHECK(((Number)s[kPosition])(facade) == 500);
  CHECK(((Number)s[kResume])(facade) == 0);
  ((NoArguments)s[kStop])(facade);
  CHECK(((Number)s[kPosition])(facade) == 0);
  ((NoArguments)s[kClose])(facade);

  CHECK(((Open)s[kOpen])(facade, argv[4]) == 1);
  CHECK(((Answer)s[kHasVideo])(facade) == 0);
  CHECK(((Answer)s[kHasAudio])(facade) == 1);
  int32_t width = -1;
  int32_t height = -1;
  ((Size)s[kVideoSize])(facade, &width, &height);
  CHECK(width == 0 && height == 0);
  ((NoArguments)s[kClose])(facade);

  ((NoArguments)s[kRelease])(facade);
  ((Destroy)s[kDestroy])(facade, 1);
  fprintf(stderr, "%d failed checks\n", failures);
  return failures;
}
