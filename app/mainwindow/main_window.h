#pragma once
// TForm1: the borderless main window shaped by its skin's face, eleven skinned buttons placed by
// the skin, and the owner-drawn pop-up menu with every command.
#include <QAction>
#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "app/mainwindow/dialog_opener.h"
#include "app/settings/program_settings.h"
#include "app/widgets/image_list.h"

class QLabel;
class QMenu;

namespace quorlane::app {

class BannerMenu;
class ImageButton;

struct MainWindowSetup {
  std::string programFolder;
  SettingsFolders settings;
  // Hands the job options of the menu to the engine; empty when the engine has no such export.
  std::function<void(bool fitToDisc, bool highQuality)> applyJobOptions;
};

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(const MainWindowSetup& setup, QWidget* parent = nullptr);
  ~TForm1() override;

  // The dialogs the conversion and file-information commands open (not owned); without one those
  // commands are disabled.
  void setDialogOpener(DialogOpener* opener);

  int skinIndex() const { return skinIndex_; }
  const std::string& skinFolder() const { return skinFolder_; }
  QLabel* Image1;
  std::array<ImageButton*, 11> buttons{};  // Button_Ctrl1 ... Button_Ctrl11
  BannerMenu* PopupMenu1;
  QMenu* pupSelectSkin;

  // Commands, public for the menu, the buttons and the tests.
  void ChangeSkin();
  void SelectSkin(int position);
  void ShowPopupMenu(const QPoint& globalPosition);
  void OpenHelp();
  void OpenHomePage();
  void ShowAbout();

 signals:
  // The skin changed (after it was loaded).
  void skinChanged(int index);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void createButtons();
  void createMenu();
  void buildSkinMenu();
  void loadSkin();
  void useSkin(int index);
  void setJobOption(bool fitToDisc, bool highQuality);
  void updateCommands();

  MainWindowSetup setup_;
  ProgramSettings settings_;
  DialogOpener* opener_ = nullptr;
  std::string skinFolder_;
  int skinIndex_ = 0;
  std::array<ImageList, 11> imageLists_;  // ImageList_Ctrl1 ... ImageList_Ctrl11
  QList<QAction*> dialogCommands_;
  QAction* fitToDisc_ = nullptr;
  QAction* highQuality_ = nullptr;
};

}  // namespace quorlane::app
