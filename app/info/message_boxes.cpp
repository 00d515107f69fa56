/*
 * Maps the message icons onto QMessageBox icons and shows modal boxes: inform offers only OK,
 * confirm offers OK and Cancel.
 */
#include "app/info/message_boxes.h"

#include <QMessageBox>

namespace quorlane::app {
namespace {

QMessageBox::Icon boxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    // None, and any value outside the enum, fall through to NoIcon.
    case MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

void DesktopMessagePresenter::inform(const MessageBoxText& message, QWidget* owner) {
  QMessageBox box(boxIcon(message.icon), message.caption, message.text, QMessageBox::Ok, owner);
  box.exec();
}

bool DesktopMessagePresenter::confirm(const QString& text, const QString& caption, QWidget* owner) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok | QMessageBox::Cancel, owner);
  // Any result other than Ok counts as a refusal.
  return box.exec() == QMessageBox::Ok;
}

}  // namespace quorlane::app
