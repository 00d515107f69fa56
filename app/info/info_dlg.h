#pragma once
// The file information dialog and its two entry points: the main window's "File Info..." for a
// chosen file, and the conversion dialog's info button for its input.
#include <QDialog>
#include <QImage>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quorlane::client {
class EngineLibrary;
}

namespace quorlane::app {

class MessagePresenter;

class TInfoDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TInfoDlg(QWidget* parent = nullptr);
  void setMemoText(const QString& text);
  QString memoText() const;
  // Shows picture (a video's first frame) beside the memo, widening the dialog; a null picture
  // shows nothing.
  void setPicture(const QImage& picture);
  // The picture shown, or null.
  QPixmap picture() const;

 private:
  QLabel* picture1_ = nullptr;
  QPlainTextEdit* memo1_;
  QPushButton* okBtn_;
};

struct FileInfoContext {
  const client::EngineLibrary* engine = nullptr;
  MessagePresenter* presenter = nullptr;
  QString supportContact;
};

// "File Info...": asks for a file, then describes it; a file the engine cannot describe gets a
// warning box owned by mainWindow.
void showFileInfoForChosenFile(QWidget* mainWindow, const FileInfoContext& context);
// The same for a named file (the part after the file dialog).
void showFileInfoForFile(QWidget* mainWindow, const QString& path, const FileInfoContext& context);
// The conversion dialog's info button: describes input, silently nothing when the engine cannot.
void showFileInfoForInput(QWidget* owner, const QString& input, const FileInfoContext& context);

}  // namespace quorlane::app
