/*
 * Frameless skinned main window: a face picture with up to eleven image buttons placed from the
 * skin's ini file, plus a pop-up menu. The constructor builds the buttons and the menu, then reads
 * the settings, which pick the skin and the menu's check marks, and loads the skin. Conversion and
 * info commands go to a DialogOpener set later and stay disabled until one is set. Job options and
 * skin choices are written back to the settings as they change.
 */
#include "app/mainwindow/main_window.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QSignalBlocker>
#include <QWidgetAction>

#include "app/mainwindow/about_box.h"
#include "app/mainwindow/popup_menu.h"
#include "app/mainwindow/skin_files.h"
#include "app/widgets/desktop_address.h"
#include "app/widgets/image_button.h"
#include "app/widgets/window_placement.h"
#include "app/widgets/window_shape.h"

namespace quorlane::app {
namespace {

// Hints exist for buttons 7 to 11 only; the index is the button number minus one, and the six
// conversion buttons get no tooltip.
const char* const kButtonHints[11] = {nullptr, nullptr, nullptr,    nullptr, nullptr, nullptr,
                                      "Exit",  "ViewMenu", "ChangeSkin", "Help", "Homepage"};

QImage loadBitmap(const std::string& path) { return QImage(QString::fromStdString(path)); }

}  // namespace

TForm1::TForm1(const MainWindowSetup& setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), setup_(setup) {
  setObjectName("Form1");
  setWindowTitle("Tarvex Video Convert");
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->move(0, 0);
  new WindowDrag(Image1, this);
  createButtons();
  createMenu();

  settings_ = ProgramSettings::read(setup_.settings);
  skinIndex_ = settings_.skinIndex;
  skinFolder_ = app::skinFolder(setup_.programFolder, skinIndex_);
  {
    // Without the blockers each setChecked would fire toggled, and setJobOption would also call
    // applyJobOptions; the single guarded call below stands in for that.
    const QSignalBlocker fitBlocker(fitToDisc_), qualityBlocker(highQuality_);  // shown as read, not written back
    fitToDisc_->setChecked(settings_.fitToDisc);
    highQuality_->setChecked(settings_.highQuality);
  }
  if (setup_.applyJobOptions) setup_.applyJobOptions(settings_.fitToDisc, settings_.highQuality);
  // loadSkin needs the buttons from createButtons and skinFolder_ set above; buildSkinMenu needs
  // pupSelectSkin from createMenu; updateCommands disables the dialog commands while no opener is
  // set.
  loadSkin();
  buildSkinMenu();
  updateCommands();

  centreOnScreen(this);
}

TForm1::~TForm1() = default;

void TForm1::createButtons() {
  // Buttons are numbered 1 to 11 in their object names and in the skin, and stored at index n - 1;
  // each starts hidden until loadSkin places it.
  for (int n = 1; n <= 11; ++n) {
    auto* button = new ImageButton(this);
    button->setObjectName(QString("Button_Ctrl%1").arg(n));
    if (kButtonHints[n - 1] != nullptr) button->setToolTip(kButtonHints[n - 1]);
    button->hide();
    buttons[n - 1] = button;
  }
  // Buttons 1 to 6 map to MPG1, MPG2, VCD, DVD, DivX and ALL to AVI; SVCD, MOV to AVI and SWF to
  // AVI are reached only from the menu.
  const ConversionCommand conversions[6] = {ConversionCommand::AviToMpg1, ConversionCommand::AviToMpg2,
                                            ConversionCommand::AviToVcd,  ConversionCommand::AviToDvd,
                                            ConversionCommand::AllToDivx, ConversionCommand::AllToAvi};
  for (int i = 0; i < 6; ++i) {
    const ConversionCommand command = conversions[i];
    // opener_ is read at click time, so a later setDialogOpener takes effect without reconnecting.
    connect(buttons[i], &ImageButton::clicked, this, [this, command] {
      if (opener_ != nullptr) opener_->openConversion(command, this);
    });
  }
  connect(buttons[6], &ImageButton::clicked, this, &QWidget::close);
  connect(buttons[7], &ImageButton::clicked, this, [this] { ShowPopupMenu(QCursor::pos()); });
  connect(buttons[8], &ImageButton::clicked, this, &TForm1::ChangeSkin);
  connect(buttons[9], &ImageButton::clicked, this, &TForm1::OpenHelp);
  connect(buttons[10], &ImageButton::clicked, this, &TForm1::OpenHomePage);
}

void TForm1::createMenu() {
  PopupMenu1 = new BannerMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");

  QMenu* convert = PopupMenu1->addMenu("Convert");
  convert->menuAction()->setObjectName("Convert1");
  // Each action is kept in dialogCommands_ so that updateCommands can enable it together with the
  // buttons.
  for (const ConversionCommand command : kConversionCommands) {
    QAction* action = convert->addAction(commandCaption(command));
    connect(action, &QAction::triggered, this, [this, command] {
      if (opener_ != nullptr) opener_->openConversion(command, this);
    });
    dialogCommands_.push_back(action);
  }
  QAction* fileInfo = PopupMenu1->addAction("File Info...");
  fileInfo->setObjectName("FileInfo1");
  connect(fileInfo, &QAction::triggered, this, [this] {
    if (opener_ != nullptr) opener_->openFileInfo(this);
  });
  dialogCommands_.push_back(fileInfo);
  PopupMenu1->addAction(separatorAction(PopupMenu1, "N1"));

  fitToDisc_ = PopupMenu1->addAction("Fit to disc standard");
  fitToDisc_->setObjectName("pupFitToDisc");
  fitToDisc_->setCheckable(true);
  highQuality_ = PopupMenu1->addAction("High quality (slower)");
  highQuality_->setObjectName("pupHighQuality");
  highQuality_->setCheckable(true);
  // Each toggle passes its new state together with the other action's current check, so both
  // settings are written on every change.
  connect(fitToDisc_, &QAction::toggled, this, [this](bool on) { setJobOption(on, highQuality_->isChecked()); });
  connect(highQuality_, &QAction::toggled, this, [this](bool on) { setJobOption(fitToDisc_->isChecked(), on); });
  PopupMenu1->addAction(separatorAction(PopupMenu1, "N6"));

  QAction* homePage = PopupMenu1->addAction("HomePage");
  homePage->setObjectName("pupHomePage");
  connect(homePage, &QAction::triggered, this, &TForm1::OpenHomePage);
  PopupMenu1->addAction(separatorAction(PopupMenu1, "N4"));

  pupSelectSkin = PopupMenu1->addMenu("SelectSkin   ");
  pupSelectSkin->setObjectName("pupSelectSkin");
  QAction* help = PopupMenu1->addAction("Help");
  help->setObjectName("About1");
  connect(help, &QAction::triggered, this, &TForm1::OpenHelp);
  QAction* about = PopupMenu1->addAction("About");
  about->setObjectName("pupAbout");
  connect(about, &QAction::triggered, this, &TForm1::ShowAbout);
  PopupMenu1->addAction(separatorAction(PopupMenu1, "N5"));
  QAction* exit = PopupMenu1->addAction("Exit");
  exit->setObjectName("Exit1");
  connect(exit, &QAction::triggered, this, &QWidget::close);
}

void TForm1::setDialogOpener(DialogOpener* opener) {
  opener_ = opener;
  updateCommands();
}

void TForm1::updateCommands() {
  const bool available = opener_ != nullptr;
  // The menu's dialog commands and buttons 1 to 6 share one enabled state; buttons 7 to 11 are not
  // touched here.
  for (QAction* action : dialogCommands_) action->setEnabled(available);
  for (int i = 0; i < 6; ++i) buttons[i]->setEnabled(available);
}

void TForm1::setJobOption(bool fitToDisc, bool highQuality) {
  writeFitToDisc(setup_.settings, fitToDisc);
  writeHighQuality(setup_.settings, highQuality);
  if (setup_.applyJobOptions) setup_.applyJobOptions(fitToDisc, highQuality);
}

void TForm1::loadSkin() {
  const QImage face = loadBitmap(facePath(skinFolder_));
  // A missing or unreadable face leaves the window and its current buttons as they were.
  if (face.isNull()) return;
  Image1->setPixmap(QPixmap::fromImage(face));
  Image1->resize(face.size());
  resize(face.size());

  // Every list and button is reset first, so a button the new skin does not place stays hidden.
  for (ImageList& list : imageLists_) list.clear();
  for (ImageButton* button : buttons) button->hide();
  for (const ButtonPlacement& line : readButtonPlacements(skinIniPath(skinFolder_))) {
    if (line.button < 1 || line.button > 11) continue;  // no such button or image list
    const QImage bitmap = loadBitmap(buttonBitmapPath(skinFolder_, line.button));
    // The bitmap is cut into four equal images, so one narrower than 4 pixels is skipped; a 200 by
    // 40 strip gives 50 by 40 images.
    if (bitmap.isNull() || bitmap.width() < 4) continue;
    ImageList& list = imageLists_[line.button - 1];
    list.setSize(QSize(bitmap.width() / 4, bitmap.height()));
    list.add(bitmap);
    ImageButton* button = buttons[line.button - 1];
    button->setImageList(&list);
    button->move(line.left, line.top);
    button->show();
    button->raise();
  }
  // The window's outline follows the face picture of the skin just loaded.
  setMask(windowShape(face));
}

void TForm1::useSkin(int index) {
  skinIndex_ = index;
  skinFolder_ = app::skinFolder(setup_.programFolder, index);
  // The index is saved before loading, so it is stored even if the face fails and the old skin
  // stays shown.
  writeSkinIndex(setup_.settings, index);
  loadSkin();
  emit skinChanged(index);
}

void TForm1::ChangeSkin() { useSkin(nextSkin(setup_.programFolder, skinIndex_)); }

void TForm1::SelectSkin(int position) {
  // buildSkinMenu passes 2 * i, the item's row counting the separators between skins, so position
  // 4 selects skin 2; a skin that no longer exists is ignored.
  if (skinExists(setup_.programFolder, position / 2)) useSkin(position / 2);
}

void TForm1::buildSkinMenu() {
  pupSelectSkin->clear();
  // Skins are counted from 0 without gaps: the first missing index ends the menu.
  for (int i = 0; skinExists(setup_.programFolder, i); ++i) {
    if (i > 0) pupSelectSkin->addSeparator();
    auto* action = new QWidgetAction(pupSelectSkin);
    action->setObjectName(QString("pupSkin%1").arg(i));
    action->setDefaultWidget(new SkinItem(loadBitmap(facePath(app::skinFolder(setup_.programFolder, i))), action));
    const int position = 2 * i;
    connect(action, &QAction::triggered, this, [this, position] { SelectSkin(position); });
    pupSelectSkin->addAction(action);
  }
}

void TForm1::ShowPopupMenu(const QPoint& globalPosition) { PopupMenu1->popup(globalPosition); }

void TForm1::contextMenuEvent(QContextMenuEvent* event) { ShowPopupMenu(event->globalPos()); }

void TForm1::OpenHelp() { openAddress(QString::fromStdString(setup_.programFolder), kHelpFile); }

void TForm1::OpenHomePage() { openAddress(QString::fromStdString(setup_.programFolder), settings_.homePage); }

void TForm1::ShowAbout() {
  // The about box shows the address as resolveAddress returns it for the program folder, not the
  // raw setting.
  const QUrl homePage = resolveAddress(QString::fromStdString(setup_.programFolder), settings_.homePage);
  TAboutBox about(homePage.toString(), this);
  about.exec();
}

}  // namespace quorlane::app
