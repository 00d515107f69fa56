/*
 * Turns the engine's preview sink calls into repaints of this window. The sink carries the window
 * pointer as its context. sinkShowFrame posts into the mailbox, whose notify emits frameArrived on
 * the worker thread. The queued connection then runs takeFrame on the interface thread, which
 * stores the frame and schedules a paint. The atomic visible_ lets the worker ask whether the
 * window is showing without touching widgets; the show, hide and close handlers keep it current.
 */
#include "app/preview/frm_preview.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quorlane::app {

TfrmPreview::TfrmPreview(QWidget* parent)
    : QWidget(parent, Qt::Window),
      image1_(new QLabel(this)),
      mailbox_([this] { emit frameArrived(); }),
      sink_{reinterpret_cast<intptr_t>(this), &TfrmPreview::sinkIsVisible, &TfrmPreview::sinkShowFrame} {
  setWindowTitle(QStringLiteral("Tarvex Convert Preview"));
  setObjectName(QStringLiteral("frmPreview"));
  // The dialog below keeps the keyboard when the preview comes up.
  setAttribute(Qt::WA_ShowWithoutActivating);
  image1_->setObjectName(QStringLiteral("Image1"));
  image1_->setScaledContents(true);
  image1_->setMinimumSize(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(image1_);
  resize(320, 240);
  // The queued connection makes takeFrame run in this window's thread, even though frameArrived is
  // emitted on the worker thread.
  connect(this, &TfrmPreview::frameArrived, this, &TfrmPreview::takeFrame, Qt::QueuedConnection);
}

void TfrmPreview::setPictureVisible(bool visible) { image1_->setVisible(visible); }

// isHidden reports the label's own setting, so the result holds even while the window itself is
// hidden.
bool TfrmPreview::pictureVisible() const { return !image1_->isHidden(); }

void TfrmPreview::showEvent(QShowEvent* event) {
  // The welcome picture is reloaded on every show, so a skin folder set in between takes effect at
  // the next show.
  loadWelcomePicture();
  visible_.store(1);
  QWidget::showEvent(event);
}

void TfrmPreview::hideEvent(QHideEvent* event) {
  visible_.store(0);
  QWidget::hideEvent(event);
}

void TfrmPreview::closeEvent(QCloseEvent* event) {
  visible_.store(0);
  emit closed();
  QWidget::closeEvent(event);
}

void TfrmPreview::loadWelcomePicture() {
  QPixmap picture;
  // If the file is missing or unreadable, the previous welcome picture stays on the label.
  if (!picture.load(skinFolder_ + QStringLiteral("/welcome.bmp"))) return;
  welcome_ = picture;
  image1_->setPixmap(welcome_);
}

void TfrmPreview::takeFrame() {
  QImage frame = mailbox_.take();
  // With nothing in the mailbox, the current frame stays on screen.
  if (frame.isNull()) return;
  frame_ = std::move(frame);
  ++framesShown_;
  update();
}

void TfrmPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Black fills the window until the first frame arrives.
  if (frame_.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The frame is stretched over the whole window without keeping its aspect ratio.
  painter.drawImage(rect(), frame_);
}

void TfrmPreview::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit doubleClicked();
  QWidget::mouseDoubleClickEvent(event);
}

uint8_t TfrmPreview::sinkIsVisible(intptr_t context) {
  // This runs on the worker thread and reads only the atomic flag.
  return reinterpret_cast<TfrmPreview*>(context)->visible_.load();
}

void TfrmPreview::sinkShowFrame(intptr_t context, const uint8_t* pixels, int32_t width, int32_t height,
                                int32_t pitch, uint8_t bottomUp) {
  reinterpret_cast<TfrmPreview*>(context)->mailbox_.post(pixels, width, height, pitch, bottomUp != 0);
}

}  // namespace quorlane::app
