#pragma once
// Addresses the program opens with the desktop (the "open" verb): web pages, or pages of the help
// file. A relative address is taken relative to the program's folder.
#include <QString>
#include <QUrl>
#include <string>

namespace quorlane::app {

QUrl resolveAddress(const QString& programFolder, const std::string& address);
// Opens the address with the desktop's handler; false when none took it.
bool openAddress(const QString& programFolder, const std::string& address);

}  // namespace quorlane::app
