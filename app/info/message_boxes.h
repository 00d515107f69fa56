#pragma once
// The message boxes of the conversion and information windows, behind an interface so the dialogs' behaviour can
// be followed without showing modal boxes.
#include <QString>

class QWidget;

namespace quorlane::app {

enum class MessageIcon { None, Information, Warning, Error };

struct MessageBoxText {
  QString text;
  QString caption;
  MessageIcon icon;
};

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  // Shows a box with an OK button; owner nullptr: a box without an owner window.
  virtual void inform(const MessageBoxText& message, QWidget* owner) = 0;
  // Asks with OK and Cancel; true for OK.
  virtual bool confirm(const QString& text, const QString& caption, QWidget* owner) = 0;
};

// The presenter of the running program: QMessageBox, modal.
class DesktopMessagePresenter final : public MessagePresenter {
 public:
  void inform(const MessageBoxText& message, QWidget* owner) override;
  bool confirm(const QString& text, const QString& caption, QWidget* owner) override;
};

}  // namespace quorlane::app
