#pragma once
// Opens the conversion dialog and the file information for the main window's commands.
#include <string>

#include "app/info/message_boxes.h"
#include "app/mainwindow/dialog_opener.h"
#include "app/settings/settings_file.h"

namespace quorlane::client {
class EngineLibrary;
class PellucorLibrary;
}  // namespace quorlane::client

namespace quorlane::app {

class ConversionDialogs final : public DialogOpener {
 public:
  // The libraries (either may be none) stay bound while this lives; settings are read per opening.
  ConversionDialogs(const client::EngineLibrary* engine, const client::PellucorLibrary* pellucor,
                    SettingsFolders folders);

  void openConversion(ConversionCommand command, QWidget* mainWindow) override;
  void openFileInfo(QWidget* mainWindow) override;

 private:
  // A setting's address, relative ones resolved against the program's folder.
  QString address(const std::string& setting) const;

  const client::EngineLibrary* engine_;
  const client::PellucorLibrary* pellucor_;
  SettingsFolders folders_;
  DesktopMessagePresenter presenter_;
};

}  // namespace quorlane::app
