// The preview window's frame hand-over: one copy per frame on the worker, the latest frame kept
// when the interface thread is behind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>
#include <vector>

#include "app/preview/frame_mailbox.h"
#include "app/preview/frm_preview.h"
#include "tests/gui/gui_test_support.h"

namespace quorlane::test {
namespace {

// Each pixel is four bytes read as blue, green, red, unused, so 1,2,3 becomes qRgba(3,2,1). With
// the bottom-up flag the second stored row becomes row 0, so (0,0) turns 7,8,9 into (9,8,7), and
// alpha comes out 255.
TEST(FrameCopy, TurnsABottomUpPictureUprightAndOpaque) {
  // Two rows of two pixels, bottom row first, unused byte 0; rows padded to 12 bytes.
  const uint8_t pixels[24] = {1, 2, 3, 0, 4, 5, 6, 0, 9, 9, 9, 9,  // bottom row
                              7, 8, 9, 0, 10, 11, 12, 0, 9, 9, 9, 9};
  // Arguments are pixels, width, height, row stride in bytes and the bottom-up flag; the 12-byte
  // stride skips the four padding bytes of 9 after each row's eight used bytes.
  const QImage upright = app::copyFrame(pixels, 2, 2, 12, true);
  ASSERT_EQ(upright.size(), QSize(2, 2));
  EXPECT_EQ(upright.pixel(0, 0), qRgba(9, 8, 7, 255));
  EXPECT_EQ(upright.pixel(1, 1), qRgba(6, 5, 4, 255));
  const QImage topDown = app::copyFrame(pixels, 2, 2, 12, false);
  EXPECT_EQ(topDown.pixel(0, 0), qRgba(3, 2, 1, 255));
}

// A null buffer, a zero or negative width or height, and a stride below width*4 (7 for 2 pixels)
// or below zero all give a null image.
TEST(FrameCopy, RefusesUnusableDescriptions) {
  const uint8_t pixels[16] = {};
  EXPECT_TRUE(app::copyFrame(nullptr, 2, 2, 8, true).isNull());
  EXPECT_TRUE(app::copyFrame(pixels, 0, 2, 8, true).isNull());
  EXPECT_TRUE(app::copyFrame(pixels, 2, -1, 8, true).isNull());
  EXPECT_TRUE(app::copyFrame(pixels, 2, 2, 7, true).isNull());
  EXPECT_TRUE(app::copyFrame(pixels, 2, 2, -8, true).isNull());
}

TEST(FrameMailbox, KeepsOnlyTheLatestFrameWhileTheInterfaceIsBehind) {
  int notifications = 0;
  // notifications is read only after the worker has been joined.
  app::FrameMailbox mailbox([&] { ++notifications; });
  std::thread worker([&] {
    std::vector<uint8_t> pixels(4 * 4 * 4);
    // 50 posts with nothing taken: only the first finds the mailbox empty and notifies, and each
    // of the 49 later ones replaces the waiting frame and counts as dropped.
    for (int n = 1; n <= 50; ++n) {
      std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(n));
      mailbox.post(pixels.data(), 4, 4, 16, 1);
    }
  });
  worker.join();
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(mailbox.dropped(), 49);
  const QImage latest = mailbox.take();
  ASSERT_FALSE(latest.isNull());
  // Every byte of frame n is n, so the red of the surviving frame is 50.
  EXPECT_EQ(qRed(latest.pixel(0, 0)), 50);
  EXPECT_TRUE(mailbox.take().isNull());
  // Taken: the next frame notifies again.
  const uint8_t pixel[4] = {1, 1, 1, 1};
  // A 1 x 1 frame with stride 4 and bottom-up flag 0.
  mailbox.post(pixel, 1, 1, 4, 0);
  EXPECT_EQ(notifications, 2);
}

TEST(PreviewWindow, ShowsOnlyTheLatestOfTheFramesThatArrivedMeanwhile) {
  app::TfrmPreview preview;
  preview.show();
  // The C sink the engine would be handed; each of its functions takes sink->context as its first
  // argument.
  const QuorlanePreviewSink* sink = preview.sink();
  EXPECT_EQ(sink->isVisible(sink->context), 1);
  std::thread worker([&] {
    std::vector<uint8_t> pixels(8 * 6 * 4);
    // 20 frames of grey n*10 are posted from another thread before the window handles any events,
    // so only the last one, grey 200, should be painted.
    for (int n = 1; n <= 20; ++n) {
      std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(n * 10));
      sink->showFrame(sink->context, pixels.data(), 8, 6, 32, 1);
    }
  });
  worker.join();
  ASSERT_TRUE(waitFor([&] { return preview.framesShown() > 0; }));
  // One more event pass lets any further queued delivery run, so a second painted frame would be
  // counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(preview.framesShown(), 1);
  EXPECT_EQ(qGreen(preview.lastFrame().pixel(0, 0)), 200);
  preview.hide();
  // Hiding makes the sink answer invisible, which the scripted engine checks before it sends
  // frames.
  EXPECT_EQ(sink->isVisible(sink->context), 0);
}

TEST(PreviewWindow, HasItsCaptionAndStretchesItsPicture) {
  app::TfrmPreview preview;
  preview.show();
  EXPECT_EQ(preview.windowTitle(), QStringLiteral("Tarvex Convert Preview"));
  EXPECT_EQ(preview.size(), QSize(320, 240));
  preview.resize(640, 480);
  // The child named Image1 follows the window's size once the layout events have run.
  ASSERT_TRUE(waitFor([&] { return preview.findChild<QWidget*>(QStringLiteral("Image1"))->width() == 640; }));
  // A skin folder without a welcome picture keeps what was shown.
  preview.setSkinFolder(QStringLiteral("/nonexistent"));
  preview.hide();
  preview.show();
  // The missing folder gives no welcome picture, so none is held.
  EXPECT_TRUE(preview.welcomePicture().isNull());
}

}  // namespace
}  // namespace quorlane::test
