/*
 * Implements the frameless, skinned conversion dialog as the ConvertView of its
 * ConversionController. It lays controls over the skin's face, wires the edits and buttons to the
 * controller, and keeps a floating preview window placed above itself. Opening reveals the window
 * by growing a horizontal mask band from its middle with timer1_. Closing runs closeClicked, then
 * confirmClose, then an optional wait of up to kStopWaitMs for a stopping engine job, then
 * finishClosing, which starts closingTick to shrink the band again. Only after the band is gone
 * are the controller's objects released, the main window shown again and the dialog ended.
 */
#include "app/convert/frm_convert.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>

#include "app/preview/frm_preview.h"
#include "app/widgets/image_button.h"
#include "app/widgets/window_shape.h"

namespace quorlane::app {
namespace {

// The reveal and the hide both move the band by 2 pixels per tick.
constexpr int kAnimationStepMs = 10;
// A stopping engine job gets at most this long before the dialog closes without it.
constexpr int kStopWaitMs = 1000;

// A skinned button that takes keyboard focus and shows it with a dotted frame.
class FocusImageButton : public ImageButton {
 public:
  explicit FocusImageButton(QWidget* parent) : ImageButton(parent) { setFocusPolicy(Qt::StrongFocus); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    ImageButton::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
    // The frame is inset by one pixel so it stays inside the button's image.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
  }
};

// Black or white, whichever reads better over the face's middle band, where the labels sit.
QColor textColourOver(const QImage& face) {
  int64_t sum = 0;
  int64_t count = 0;
  // Samples every second row of the middle half and every fourth column. On a 124-pixel-high face,
  // rows 31 to 92 are read.
  for (int y = face.height() / 4; y < face.height() * 3 / 4; y += 2) {
    for (int x = 0; x < face.width(); x += 4) {
      const QRgb pixel = face.pixel(x, y);
      // Pixels of the skin's transparent colour are cut out of the window, so they must not sway
      // the average.
      if ((pixel & 0xffffff) == kSkinTransparent) continue;
      sum += qGray(pixel);
      ++count;
    }
  }
  // A dark average (grey below 128) gets white text; a face with no counted pixels gets black.
  return count > 0 && sum / count < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

QLabel* label(const QString& text, const QRect& geometry, QWidget* parent) {
  auto* item = new QLabel(text, parent);
  item->setGeometry(geometry);
  // Mouse events pass through the labels, so presses on them reach the face underneath, as far as
  // the mouse goes.
  item->setAttribute(Qt::WA_TransparentForMouseEvents);
  return item;
}

QLineEdit* edit(const QString& name, const QString& hint, const QRect& geometry, QWidget* parent) {
  auto* item = new QLineEdit(parent);
  item->setObjectName(name);
  item->setToolTip(hint);
  item->setGeometry(geometry);
  return item;
}

QToolButton* browseButton(const QString& name, const QRect& geometry, QWidget* parent) {
  auto* item = new QToolButton(parent);
  item->setObjectName(name);
  item->setText(QStringLiteral("..."));
  item->setAutoRaise(true);
  item->setFocusPolicy(Qt::StrongFocus);
  item->setGeometry(geometry);
  return item;
}

ImageButton* imageButton(const QString& name, const ImageList& images, QPoint position, QWidget* parent) {
  auto* item = new FocusImageButton(parent);
  item->setObjectName(name);
  // The button keeps a pointer to the list, so the list (the dialog's art_) must outlive it.
  item->setImageList(&images);
  item->move(position);
  return item;
}

}  // namespace

TfrmConvert::TfrmConvert(const ConvertDialogSetup& setup, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      setup_(setup),
      controller_(setup.libraries, *this, *setup.presenter, this) {
  setObjectName(QStringLiteral("frmConvert"));
  loadConvertArt(setup_.skinFolder, art_);
  controller_.setQuickTimeAddress(setup_.quickTimeAddress);
  // The face's shape limits every mask the reveal and hide animations set.
  windowRegion_ = windowShape(art_.face);
  setFixedSize(art_.face.size());
  buildControls();
  buildTabOrder();

  timer1_.setInterval(kAnimationStepMs);
  connect(&timer1_, &QTimer::timeout, this, &TfrmConvert::timer1Tick);
  closingTimer_.setInterval(kAnimationStepMs);
  connect(&closingTimer_, &QTimer::timeout, this, &TfrmConvert::closingTick);
  stopWait_.setSingleShot(true);
  stopWait_.setInterval(kStopWaitMs);
  connect(&stopWait_, &QTimer::timeout, this, &TfrmConvert::finishClosing);
  // A job ending while the close waits for it cuts the wait short.
  connect(&controller_, &ConversionController::jobEnded, this, [this] {
    if (stopWait_.isActive()) {
      stopWait_.stop();
      finishClosing();
    }
  });
}

TfrmConvert::~TfrmConvert() { controller_.releaseObjects(); }

void TfrmConvert::buildControls() {
  image1_ = new QLabel(this);
  image1_->setObjectName(QStringLiteral("Image1"));
  image1_->setPixmap(QPixmap::fromImage(art_.face));
  image1_->setGeometry(QRect(QPoint(0, 0), art_.face.size()));
  auto* drag = new WindowDrag(image1_, this);
  // The preview window follows the dialog by the same distance.
  connect(drag, &WindowDrag::dragged, this, [this](QPoint distance) { preview_->move(preview_->pos() + distance); });

  labelTitle_ = label(QString(), QRect(14, 5, 200, 16), this);
  labelTitle_->setObjectName(QStringLiteral("Label_Title"));
  QFont bold = labelTitle_->font();
  bold.setBold(true);
  labelTitle_->setFont(bold);
  label(QStringLiteral("Input File"), QRect(14, 28, 70, 20), this)->setObjectName(QStringLiteral("Label1"));
  label(QStringLiteral("Output File"), QRect(14, 52, 70, 20), this)->setObjectName(QStringLiteral("Label2"));
  editInputFile_ = edit(QStringLiteral("Edit_InputFile"), QStringLiteral("Input source file path and name"),
                        QRect(86, 28, 198, 20), this);
  editOutputFile_ = edit(QStringLiteral("Edit_OutputFile"), QStringLiteral("Input destination file path and name"),
                         QRect(86, 52, 198, 20), this);
  btnOpen_ = browseButton(QStringLiteral("btnOpen"), QRect(287, 28, 22, 20), this);
  btnSave_ = browseButton(QStringLiteral("btnSave"), QRect(287, 52, 22, 20), this);
  progressBar1_ = new QProgressBar(this);
  progressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
  progressBar1_->setRange(0, 100);
  progressBar1_->setTextVisible(false);
  progressBar1_->setGeometry(14, 79, 230, 12);
  labelPercent_ = label(QString(), QRect(250, 76, 60, 18), this);
  labelPercent_->setObjectName(QStringLiteral("Label_Percent"));
  labelPercent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  btnInfo_ = imageButton(QStringLiteral("btnInfo"), art_.info, QPoint(14, 97), this);
  btnConvert_ = imageButton(QStringLiteral("btnConvert"), art_.convert, QPoint(226, 97), this);
  transparentButton1_ = imageButton(QStringLiteral("TransparentButton1"), art_.close, QPoint(296, 5), this);
  checkBox1_ = new QCheckBox(this);
  checkBox1_->setObjectName(QStringLiteral("CheckBox1"));
  checkBox1_->setGeometry(96, 99, 18, 18);
  label(QStringLiteral("Preview"), QRect(116, 99, 60, 18), this)->setObjectName(QStringLiteral("Label3"));

  QPalette text = palette();
  // The colour is worked out from the loaded face, so it follows the skin.
  text.setColor(QPalette::WindowText, textColourOver(art_.face));
  text.setColor(QPalette::ButtonText, textColourOver(art_.face));
  for (QLabel* item : findChildren<QLabel*>()) item->setPalette(text);
  for (QToolButton* item : {btnOpen_, btnSave_}) item->setPalette(text);

  preview_ = new TfrmPreview(this);
  preview_->setSkinFolder(setup_.skinFolder);

  // Every edit of the input path lets the controller propose an output path.
  connect(editInputFile_, &QLineEdit::textChanged, &controller_, &ConversionController::inputChanged);
  connect(editInputFile_, &QLineEdit::returnPressed, this, &TfrmConvert::convertByKeyboard);
  connect(editOutputFile_, &QLineEdit::returnPressed, this, &TfrmConvert::convertByKeyboard);
  connect(btnOpen_, &QToolButton::clicked, this, &TfrmConvert::browseInput);
  connect(btnSave_, &QToolButton::clicked, this, &TfrmConvert::browseOutput);
  connect(btnInfo_, &ImageButton::clicked, this, &TfrmConvert::infoClicked);
  connect(btnConvert_, &ImageButton::pressed, &controller_, &ConversionController::convertPressed);
  connect(btnConvert_, &ImageButton::clicked, &controller_, &ConversionController::convertClicked);
  connect(transparentButton1_, &ImageButton::clicked, this, &TfrmConvert::closeClicked);
  connect(checkBox1_, &QCheckBox::toggled, this, &TfrmConvert::checkBoxToggled);
  connect(preview_, &TfrmPreview::doubleClicked, &controller_, &ConversionController::previewDoubleClicked);
  // Closing the preview by itself unchecks the box, so the box always matches the preview's
  // visibility.
  connect(preview_, &TfrmPreview::closed, this, [this] { checkBox1_->setChecked(false); });
}

void TfrmConvert::buildTabOrder() {
  const QWidget* order[] = {editInputFile_, btnOpen_,    editOutputFile_, btnSave_,
                            btnInfo_,       btnConvert_, checkBox1_,      transparentButton1_};
  // Chains each control to the next in the list.
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
  }
}

void TfrmConvert::open(ConversionCommand command, QWidget* mainWindow) {
  // The controller goes first so the title label below shows the new command's title.
  controller_.openFor(command);
  const CommandOpening& opening = openingFor(command);
  labelTitle_->setText(controller_.title());
  openFilter_ = qtFileFilter(opening.openFilter);
  saveFilter_ = qtFileFilter(opening.saveFilter);
  defaultSuffix_ = opening.defaultSuffix;

  mainWindow_ = mainWindow;
  if (mainWindow != nullptr) {
    // Centres the dialog over the main window, then hides the main window until the dialog closes.
    move(mainWindow->frameGeometry().center() - rect().center());
    mainWindow->hide();
  }
  placePreview();
  progressBar1_->setValue(0);
  labelPercent_->setText(QStringLiteral("0/100"));
  editInputFile_->clear();
  editOutputFile_->clear();
  btnInfo_->setEnabled(true);
  showCancelImages(false);
  closing_ = false;
  // Opens as a 2-pixel band at the middle; timer1_ widens it from there.
  setRevealHeight(1);
  show();
  activateWindow();
  editInputFile_->setFocus();
  timer1_.start();
}

int TfrmConvert::run(ConversionCommand command, QWidget* mainWindow) {
  open(command, mainWindow);
  return exec();
}

void TfrmConvert::placePreview() {
  const QRect frame = preview_->frameGeometry();
  const int left = x() + (image1_->width() - frame.width()) / 2;
  // Centred horizontally over the face and 5 pixels above the dialog's top edge.
  preview_->move(left, y() - frame.height() - 5);
}

void TfrmConvert::setRevealHeight(int halfHeight) {
  revealHeight_ = halfHeight;
  const int middle = height() / 2;
  // Keeps a band of 2 * halfHeight rows centred vertically, cut by the window's shape.
  setMask(QRegion(0, middle - halfHeight, width(), 2 * halfHeight) & windowRegion_);
}

void TfrmConvert::timer1Tick() {
  // For a 124-pixel face the band grows from 1 to 62 in 31 ticks, about 310 ms.
  setRevealHeight(std::min(revealHeight_ + 2, height() / 2));
  if (revealHeight_ < height() / 2) return;
  timer1_.stop();
  setMask(windowRegion_);
  // Checking the box shows the preview through checkBoxToggled.
  checkBox1_->setChecked(true);
  placePreview();  // again, now that the window system has given the preview its frame
}

// Escape and other rejects go through the same close path, including the stop question.
void TfrmConvert::reject() { closeClicked(); }

void TfrmConvert::closeClicked() {
  // closing_ keeps a second click from starting a second close while one is already under way.
  if (closing_ || !controller_.confirmClose()) return;
  closing_ = true;
  // Waits only when an engine job was asked to stop and has not yet returned to idle.
  if (controller_.stopWaitNeeded() && controller_.jobActive()) {
    stopWait_.start();
    return;
  }
  finishClosing();
}

void TfrmConvert::finishClosing() {
  controller_.stopPlayback();
  checkBox1_->setChecked(false);
  preview_->close();
  // Stops the reveal in case the dialog is closed while still opening.
  timer1_.stop();
  closingTimer_.start();
}

void TfrmConvert::closingTick() {
  // Shrinks 2 pixels per tick down to a band of 2 or less.
  if (revealHeight_ > 2) {
    setRevealHeight(revealHeight_ - 2);
    return;
  }
  closingTimer_.stop();
  // Objects are released before the dialog ends, so a joined job finishes while the dialog still
  // exists.
  controller_.releaseObjects();
  if (mainWindow_) {
    // The main window comes back centred where the dialog was.
    mainWindow_->move(frameGeometry().center() - mainWindow_->rect().center());
    mainWindow_->show();
  }
  done(QDialog::Accepted);
  emit closed();
}

void TfrmConvert::browseInput() {
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), openFilter_);
  // A cancelled file dialog returns an empty path, which leaves the edit as it was.
  if (!path.isEmpty()) editInputFile_->setText(path);
}

void TfrmConvert::browseOutput() {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(saveFilter_);
  // The default suffix is added to a chosen name that has none.
  dialog.setDefaultSuffix(defaultSuffix_);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    editOutputFile_->setText(dialog.selectedFiles().constFirst());
  }
}

void TfrmConvert::infoClicked() { showFileInfoForInput(this, editInputFile_->text(), setup_.info); }

void TfrmConvert::convertByKeyboard() {
  // Return in either edit does what a full press and click of the convert button does.
  controller_.convertPressed();
  controller_.convertClicked();
}

void TfrmConvert::checkBoxToggled(bool checked) {
  if (checked) {
    preview_->show();
  } else {
    preview_->close();
  }
}

QString TfrmConvert::inputPath() const { return editInputFile_->text(); }
QString TfrmConvert::outputPath() const { return editOutputFile_->text(); }
void TfrmConvert::setOutputPath(const QString& path) { editOutputFile_->setText(path); }
void TfrmConvert::setPercentText(const QString& text) { labelPercent_->setText(text); }
void TfrmConvert::setProgress(int percent) { progressBar1_->setValue(percent); }
void TfrmConvert::setInfoEnabled(bool enabled) { btnInfo_->setEnabled(enabled); }

void TfrmConvert::showCancelImages(bool cancel) {
  // Records which image set the convert button shows while a job runs.
  cancelImages_ = cancel;
  btnConvert_->setImageList(cancel ? &art_.cancel : &art_.convert);
}

void TfrmConvert::setPreviewPictureVisible(bool visible) { preview_->setPictureVisible(visible); }

const QuorlanePreviewSink* TfrmConvert::previewSink() const { return preview_->sink(); }

}  // namespace quorlane::app
