#include "app/widgets/desktop_address.h"

#include <QDesktopServices>
#include <QDir>

namespace quorlane::app {

QUrl resolveAddress(const QString& programFolder, const std::string& address) {
  const QUrl url(QString::fromStdString(address));
  if (!url.isRelative()) return url;
  // The trailing slash makes the folder the base directory, so "Quorlane.html#components" resolves
  // to a file URL of Quorlane.html inside the folder, rather than replacing the folder's last path
  // component.
  return QUrl::fromLocalFile(QDir(programFolder).absolutePath() + "/").resolved(url);
}

bool openAddress(const QString& programFolder, const std::string& address) {
  return QDesktopServices::openUrl(resolveAddress(programFolder, address));
}

}  // namespace quorlane::app
