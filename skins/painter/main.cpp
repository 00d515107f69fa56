// Paints the skins into FOLDER/SKIN0, FOLDER/SKIN1, ... and the program's icon into FOLDER.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>

#include "skins/painter/convert_designs.h"
#include "skins/painter/skin_designs.h"

namespace {

// Saves the face, the welcome picture and each button bitmap, then writes skin.ini. Each button
// file is named ctrl plus its map key. A failed save skips the remaining saves and the ini.
bool writeSkin(const QString& folder, const quorlane::skins::Skin& skin) {
  if (!QDir().mkpath(folder)) return false;
  bool written = skin.face.save(folder + "/face.bmp", "BMP") && skin.welcome.save(folder + "/welcome.bmp", "BMP");
  for (auto it = skin.buttons.begin(); it != skin.buttons.end(); ++it) {
    // Keys are file numbers, so button 11 lands in ctrl12.bmp.
    written = written && it.value().save(QString("%1/ctrl%2.bmp").arg(folder).arg(it.key()), "BMP");
  }
  QFile ini(folder + "/skin.ini");
  if (!written || !ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QTextStream out(&ini);
  out << "; Button positions: button = left,top in window pixels\r\n[Controls]\r\n";
  // The ini numbers buttons from 1 by position index and uses CRLF line endings. For example, the
  // midnight skin's first position becomes 1=190,66.
  for (int button = 1; button <= skin.positions.size(); ++button) {
    out << button << "=" << skin.positions[button - 1].x() << "," << skin.positions[button - 1].y() << "\r\n";
  }
  return out.status() == QTextStream::Ok;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // writeSkin makes each skin folder before writeConvertArt saves into it, so this order matters.
  // The first failure skips the rest.
  const bool written = writeSkin(folder + "/SKIN0", quorlane::skins::midnightSkin()) &&
                       writeSkin(folder + "/SKIN1", quorlane::skins::emberSkin()) &&
                       quorlane::skins::writeConvertArt(folder + "/SKIN0", quorlane::skins::midnightConvertArt()) &&
                       quorlane::skins::writeConvertArt(folder + "/SKIN1", quorlane::skins::emberConvertArt()) &&
                       quorlane::skins::programIcon().save(folder + "/quorlane.png", "PNG");
  if (!written) std::fprintf(stderr, "cannot write the skins into %s\n", argv[1]);
  // Returns 2 for wrong usage and 1 when any file could not be written.
  return written ? 0 : 1;
}
