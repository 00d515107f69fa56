#pragma once
// TfrmConvert: the small skinned dialog in which one conversion is set up, started, watched and
// stopped, with the preview window above it.
#include <QDialog>
#include <QPointer>
#include <QRegion>
#include <QTimer>

#include "app/convert/conversion_controller.h"
#include "app/convert/convert_art.h"
#include "app/convert/convert_view.h"
#include "app/info/info_dlg.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;

namespace quorlane::app {

class ImageButton;
class TfrmPreview;

struct ConvertDialogSetup {
  ConversionLibraries libraries;
  MessagePresenter* presenter = nullptr;
  FileInfoContext info;
  QString skinFolder;
  QString quickTimeAddress;
};

class TfrmConvert : public QDialog, private ConvertView {
  Q_OBJECT

 public:
  explicit TfrmConvert(const ConvertDialogSetup& setup, QWidget* parent = nullptr);
  ~TfrmConvert() override;

  // Sets the dialog up for command and shows it with its opening animation; mainWindow (may be
  // none) is hidden until the dialog closes. run() does the same and waits, modally.
  void open(ConversionCommand command, QWidget* mainWindow);
  int run(ConversionCommand command, QWidget* mainWindow);

  ConversionController& controller() { return controller_; }
  TfrmPreview* preview() const { return preview_; }
  // The window region of the face picture, and the region shown now.
  const QRegion& windowRegion() const { return windowRegion_; }
  bool animating() const { return timer1_.isActive(); }
  // Whether the convert button shows its cancel images.
  bool showsCancelImages() const { return cancelImages_; }

  // The close button: asks when a job runs, then closes with the closing animation.
  void closeClicked();

 signals:
  // The closing animation has ended and the dialog is closed.
  void closed();

 protected:
  void reject() override;

 private:
  void buildControls();
  void buildTabOrder();
  void placePreview();
  void timer1Tick();
  void closingTick();
  void finishClosing();
  void setRevealHeight(int halfHeight);
  void browseInput();
  void browseOutput();
  void infoClicked();
  void convertByKeyboard();
  void checkBoxToggled(bool checked);

  // ConvertView
  QString inputPath() const override;
  QString outputPath() const override;
  void setOutputPath(const QString& path) override;
  void setPercentText(const QString& text) override;
  void setProgress(int percent) override;
  void setInfoEnabled(bool enabled) override;
  void showCancelImages(bool cancel) override;
  void setPreviewPictureVisible(bool visible) override;
  const QuorlanePreviewSink* previewSink() const override;
  QWidget* messageOwner() override { return this; }

  ConvertDialogSetup setup_;
  ConvertArt art_;
  ConversionController controller_;
  QRegion windowRegion_;
  int revealHeight_ = 0;
  bool closing_ = false;
  bool cancelImages_ = false;
  QTimer timer1_;
  QTimer closingTimer_;
  QTimer stopWait_;
  QPointer<QWidget> mainWindow_;
  QString openFilter_;
  QString saveFilter_;
  QString defaultSuffix_;

  QLabel* image1_ = nullptr;
  QLabel* labelTitle_ = nullptr;
  QLineEdit* editInputFile_ = nullptr;
  QLineEdit* editOutputFile_ = nullptr;
  QToolButton* btnOpen_ = nullptr;
  QToolButton* btnSave_ = nullptr;
  ImageButton* btnInfo_ = nullptr;
  ImageButton* btnConvert_ = nullptr;
  ImageButton* transparentButton1_ = nullptr;
  QProgressBar* progressBar1_ = nullptr;
  QLabel* labelPercent_ = nullptr;
  QCheckBox* checkBox1_ = nullptr;
  TfrmPreview* preview_ = nullptr;
};

}  // namespace quorlane::app
