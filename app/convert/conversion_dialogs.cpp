/*
 * Opens the conversion dialog and the file-information view for the main window. Each opening
 * reads the program settings again, resolves the support and QuickTime download addresses and the
 * skin folder, and runs a modal TfrmConvert that lives only for that call.
 */
#include "app/convert/conversion_dialogs.h"

#include "app/convert/frm_convert.h"
#include "app/mainwindow/skin_files.h"
#include "app/settings/program_settings.h"
#include "app/widgets/desktop_address.h"

namespace quorlane::app {

ConversionDialogs::ConversionDialogs(const client::EngineLibrary* engine, const client::PellucorLibrary* pellucor,
                                     SettingsFolders folders)
    : engine_(engine), pellucor_(pellucor), folders_(std::move(folders)) {}

QString ConversionDialogs::address(const std::string& setting) const {
  // A relative setting is resolved against the program folder before it becomes a string.
  return resolveAddress(QString::fromStdString(folders_.program), setting).toString();
}

void ConversionDialogs::openConversion(ConversionCommand command, QWidget* mainWindow) {
  // Settings are read per opening, so changes show up the next time the dialog opens.
  const ProgramSettings settings = ProgramSettings::read(folders_);
  ConvertDialogSetup setup;
  setup.libraries = {engine_, pellucor_};
  setup.presenter = &presenter_;
  setup.info = {engine_, &presenter_, address(settings.support)};
  setup.skinFolder = QString::fromStdString(skinFolder(folders_.program, settings.skinIndex));
  setup.quickTimeAddress = address(settings.quickTimeDownload);
  TfrmConvert dialog(setup);
  dialog.run(command, mainWindow);
}

void ConversionDialogs::openFileInfo(QWidget* mainWindow) {
  const ProgramSettings settings = ProgramSettings::read(folders_);
  showFileInfoForChosenFile(mainWindow, {engine_, &presenter_, address(settings.support)});
}

}  // namespace quorlane::app
