#pragma once
/* What a host offers the player beyond its QuorlanePreviewSink: the requests for full screen and
   for fitting the picture to the window. QuorlanePreviewSink itself is unchanged, so a host that
   knows nothing of this keeps working; its player then answers false to the full-screen and fit
   slots and does nothing else.

   The host hands the structure over through the player's forwarded window message (media slot 20,
   facade slot 25): message QUORLANE_PLAYER_MESSAGE_WINDOW, wParam 0, lParam a pointer to the
   structure (0 withdraws it). The player copies the first `size` bytes, so the structure can grow:
   fields past the host's size count as absent. The answer is 1 when the structure was taken.
   Every other message answers 0: on Linux the host's own window events stay with the host.

   The requests are called on the thread that calls the player's slots 18 and 19 (the host's
   interface thread) and the offer lasts until it is withdrawn or the player is destroyed; closing
   the media does not withdraw it. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUORLANE_PLAYER_MESSAGE_WINDOW 0x8051u

typedef struct QuorlanePlayerWindow {
  uint32_t size; /* sizeof(QuorlanePlayerWindow) as the host knows it */
  intptr_t context;
  /* Non-zero: show the pictures on the whole screen, keyboard and mouse going to the window that
     shows them; zero: back into the preview window, which is raised and activated. */
  void (*setFullScreen)(intptr_t context, uint8_t fullScreen);
  /* Scale the pictures to the preview window's client area, placed at (0, 0), and raise it. */
  void (*fitToWindow)(intptr_t context);
} QuorlanePlayerWindow;

#ifdef __cplusplus
}
#endif
