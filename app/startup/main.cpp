// quorlane: binds the engine and Pellucor, checks the components, then runs the main window.
#include <QIcon>
#include <QMessageBox>

#include "app/convert/conversion_dialogs.h"
#include "app/mainwindow/main_window.h"
#include "app/settings/program_settings.h"
#include "app/startup/application.h"
#include "app/startup/component_dialog.h"
#include "app/startup/component_probes.h"
#include "app/startup/library_binding.h"
#include "app/widgets/desktop_address.h"

using namespace quorlane;

int main(int argc, char** argv) {
  app::Application application(argc, argv);
  const std::string folder = client::programFolder();
  const QString qtFolder = QString::fromStdString(folder);
  application.setWindowIcon(QIcon(qtFolder + "/quorlane.png"));

  // Without both libraries the program shows the library error and exits with status 1, before any
  // settings are read or windows built.
  const std::unique_ptr<app::LibraryBinding> binding = app::bindLibraries(folder);
  if (!binding) {
    QMessageBox box(QMessageBox::NoIcon, "error", client::kCannotFindLibrary, QMessageBox::Ok);
    box.exec();
    return 1;
  }

  const app::SettingsFolders settings = app::SettingsFolders::forProgram(folder);
  // The probe needs the bound Pellucor, so it runs after binding. The modal dialog holds up
  // start-up only when something is missing.
  const app::ComponentStatus status = app::probeComponents(*binding->pellucor);
  if (status.anyMissing()) {
    // The component-information address comes from config.ini, or the help-file default, and is
    // resolved against the program folder before it reaches the dialog.
    const std::string moreInfo = app::ProgramSettings::read(settings).componentInfo;
    app::TComDlg dialog(status, app::resolveAddress(qtFolder, moreInfo).toString());
    dialog.exec();
  }

  app::MainWindowSetup setup{folder, settings, {}};
  // The lambda keeps the engine's raw pointer; binding is declared before form, so it is destroyed
  // after form and outlives every call made through setup.
  setup.applyJobOptions = [engine = binding->engine.get()](bool fit, bool high) {
    app::applyJobOptions(*engine, fit, high);
  };
  app::TForm1 form(setup);
  app::ConversionDialogs dialogs(binding->engine.get(), binding->pellucor.get(), settings);
  form.setDialogOpener(&dialogs);
  form.show();
  return application.exec();
}
