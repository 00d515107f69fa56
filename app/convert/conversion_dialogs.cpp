#include "app/convert/conversion_dialogs.h"

#include "app/convert/frm_convert.h"
#include "app/settings/program_settings.h"

namespace quorlane::app {

ConversionDialogs::ConversionDialogs(const client::EngineLibrary* engine, const client::PellucorLibrary* pellucor,
                                     SettingsFolders folders)
    : engine_(engine), pellucor_(pellucor), folders_(std::move(folders)) {}

void ConversionDialogs::openConversion(ConversionCommand command, QWidget* mainWindow) {
  const ProgramSettings settings = ProgramSettings::read(folders_);
  ConvertDialogSetup setup;
  setup.libraries = {engine_, pellucor_};
  setup.presenter = &presenter_;
  setup.info = {engine_, &presenter_, QString::fromStdString(settings.support)};
  setup.skinFolder = QString::fromStdString(folders_.program) + QStringLiteral("/SKIN") +
                     QString::number(settings.skinIndex);
  setup.quickTimeAddress = QString::fromStdString(settings.quickTimeDownload);
  TfrmConvert dialog(setup);
  dialog.run(command, mainWindow);
}

void ConversionDialogs::openFileInfo(QWidget* mainWindow) {
  const ProgramSettings settings = ProgramSettings::read(folders_);
  showFileInfoForChosenFile(mainWindow, {engine_, &presenter_, QString::fromStdString(settings.support)});
}

}  // namespace quorlane::app
