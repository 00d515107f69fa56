#pragma once
// The application object: an exception that escapes an event handler is shown in a message box
// instead of ending the program.
#include <QApplication>

namespace quorlane::app {

class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace quorlane::app
