/*
 * Wraps QApplication's event dispatch so that an exception thrown from a handler is caught and its
 * text shown in a critical message box; the event is then reported as not handled.
 */
#include "app/startup/application.h"

#include <QMessageBox>
#include <exception>

namespace quorlane::app {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("quorlane");
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, "Tarvex Video Convert", QString::fromLocal8Bit(error.what()));
  } catch (...) {
    QMessageBox::critical(nullptr, "Tarvex Video Convert", "Unknown error");
  }
  return false;
}

}  // namespace quorlane::app
