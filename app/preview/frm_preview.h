#pragma once
// The preview window above the conversion dialog: the skin's welcome picture between jobs, the
// frames being converted while a job runs. It is the engine's preview sink: frames arrive on the
// job's worker thread and are handed to the interface thread through a frame mailbox.
#include <QImage>
#include <QWidget>
#include <atomic>

#include "app/preview/frame_mailbox.h"
#include "quorlane/preview_sink.h"

class QLabel;

namespace quorlane::app {

class TfrmPreview : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmPreview(QWidget* parent = nullptr);

  // What the conversions are handed where a window is expected; valid while this window lives.
  const QuorlanePreviewSink* sink() const { return &sink_; }
  // The skin folder whose "welcome.bmp" the window shows when it is shown.
  void setSkinFolder(const QString& folder) { skinFolder_ = folder; }
  // The welcome picture (Image1) over the frames; hidden while a job runs.
  void setPictureVisible(bool visible);
  bool pictureVisible() const;
  // The latest frame shown, and how many reached the interface thread.
  const QImage& lastFrame() const { return frame_; }
  int framesShown() const { return framesShown_; }
  const QPixmap& welcomePicture() const { return welcome_; }

 signals:
  // The left button was double-clicked in the window.
  void doubleClicked();
  // The window was closed (by its close box or by the dialog).
  void closed();
  // A frame waits in the mailbox (emitted on the worker thread, delivered queued).
  void frameArrived();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void takeFrame();
  void loadWelcomePicture();
  static uint8_t sinkIsVisible(intptr_t context);
  static void sinkShowFrame(intptr_t context, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                            uint8_t bottomUp);

  QLabel* image1_;
  QString skinFolder_;
  QPixmap welcome_;
  QImage frame_;
  int framesShown_ = 0;
  std::atomic<uint8_t> visible_{0};
  FrameMailbox mailbox_;
  QuorlanePreviewSink sink_;
};

}  // namespace quorlane::app
