/*
 * Builds the fixed-layout information dialog and the paths into it: a chosen file goes through the
 * named-file path, and the conversion input has its own. Each path first describes the file
 * through the engine, then fills one modal dialog with the memo text and the first frame.
 */
#include "app/info/info_dlg.h"

#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/info/message_boxes.h"
#include "app/info/file_description.h"
#include "app/widgets/window_placement.h"

namespace quorlane::app {

TInfoDlg::TInfoDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      memo1_(nullptr),
      okBtn_(nullptr) {
  setObjectName(QStringLiteral("InfoDlg"));
  setWindowTitle(QStringLiteral("File Information"));
  setFixedSize(313, 314);
  // The bevel is 8 pixels larger than the memo on each side: 8 + 8 = 16 and 297 - 16 = 281.
  auto* bevel = new QFrame(this);
  bevel->setFrameStyle(QFrame::Box | QFrame::Raised);
  bevel->setGeometry(8, 8, 297, 261);
  memo1_ = new QPlainTextEdit(this);
  memo1_->setObjectName(QStringLiteral("Memo1"));
  memo1_->setGeometry(16, 16, 281, 245);
  memo1_->setReadOnly(true);
  memo1_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette grey = memo1_->palette();
  grey.setColor(QPalette::Base, QColor(0xc0, 0xc0, 0xc0));
  memo1_->setPalette(grey);
  okBtn_ = new QPushButton(QStringLiteral("OK"), this);
  okBtn_->setObjectName(QStringLiteral("OKBtn"));
  okBtn_->setGeometry(119, 279, 75, 25);
  okBtn_->setDefault(true);
  connect(okBtn_, &QPushButton::clicked, this, &QDialog::accept);
  centreOnScreen(this);
}

void TInfoDlg::setMemoText(const QString& text) { memo1_->setPlainText(text); }

QString TInfoDlg::memoText() const { return memo1_->toPlainText(); }

void TInfoDlg::setPicture(const QImage& picture) {
  // A null picture leaves the dialog at its text-only width of 313.
  if (picture.isNull()) return;
  constexpr int kLeft = 313;
  constexpr int kTop = 16;
  constexpr int kMaxWidth = 176;
  constexpr int kMaxHeight = 245;
  // The label is made on first use and reused, so another call replaces the picture instead of
  // adding a second label.
  if (picture1_ == nullptr) {
    picture1_ = new QLabel(this);
    picture1_->setObjectName(QStringLiteral("Picture1"));
    picture1_->setFrameStyle(QFrame::Box | QFrame::Sunken);
  }
  // KeepAspectRatio fits the frame inside 176 by 245: a 640 by 480 frame scales by 176/640 to 176
  // by 132.
  const QPixmap scaled =
      QPixmap::fromImage(picture).scaled(kMaxWidth, kMaxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  picture1_->setPixmap(scaled);
  picture1_->setGeometry(kLeft, kTop, scaled.width() + 2, scaled.height() + 2);
  picture1_->show();
  // The width is 313 + 176 + 10 = 499 whatever the scaled width, so every picture gives the same
  // dialog width; the height is kept.
  setFixedSize(kLeft + kMaxWidth + 10, height());
}

QPixmap TInfoDlg::picture() const { return picture1_ != nullptr ? picture1_->pixmap() : QPixmap(); }

namespace {

// The common tail of both describing paths: the dialog lives on the stack, and exec blocks until
// it is closed.
void showDescription(QWidget* owner, const QString& path, int64_t size, const FileDescription& description,
                     const QString& supportContact) {
  TInfoDlg dialog(owner);
  dialog.setWindowTitle(QStringLiteral("File Information"));
  dialog.setMemoText(infoMemoText(supportContact, path, size, description.engineText));
  dialog.setPicture(description.firstFrame);
  dialog.exec();
}

}  // namespace

void showFileInfoForChosenFile(QWidget* mainWindow, const FileInfoContext& context) {
  const QString path = QFileDialog::getOpenFileName(mainWindow, QString(), QString(), QStringLiteral("*.*"));
  // Cancelling the file dialog gives an empty path, which ends the command.
  if (path.isEmpty()) return;
  showFileInfoForFile(mainWindow, path, context);
}

void showFileInfoForFile(QWidget* mainWindow, const QString& path, const FileInfoContext& context) {
  const FileDescription description = describeFile(context.engine, path);
  // NoEngine ends silently, NotDescribed warns, and only Described opens the dialog.
  switch (description.status) {
    case FileDescription::Status::NoEngine: return;
    case FileDescription::Status::NotDescribed:
      // context.presenter must be set for this branch; it is used without a check.
      context.presenter->inform(
          {QStringLiteral("Can not get information of the file!"), QStringLiteral("Warning"), MessageIcon::Warning},
          mainWindow);
      return;
    case FileDescription::Status::Described: break;
  }
  // The size falls back to 0 here but to -1 for the conversion input, so an unreadable input shows
  // "File Size: -1".
  showDescription(mainWindow, path, measuredFileSize(path, 0), description, context.supportContact);
}

void showFileInfoForInput(QWidget* owner, const QString& input, const FileInfoContext& context) {
  const FileDescription description = describeFile(context.engine, input);
  // Unlike showFileInfoForFile, a file the engine cannot describe gets no warning box.
  if (description.status != FileDescription::Status::Described) return;
  showDescription(owner, input, measuredFileSize(input, -1), description, context.supportContact);
}

}  // namespace quorlane::app
