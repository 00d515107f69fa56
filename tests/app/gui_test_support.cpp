#include "tests/app/gui_test_support.h"

#include <QDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorlane::test {

QImage solidPicture(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

void writeSkin(const std::string& programFolder, int index, const QImage& face, const std::string& skinIni,
               const QMap<int, QImage>& bitmaps) {
  const QString folder = QString::fromStdString(programFolder) + QString("/SKIN%1").arg(index);
  // mkpath also creates missing parents, and it must run before any save because QImage::save does
  // not create the folder.
  QDir().mkpath(folder);
  if (!face.isNull()) face.save(folder + "/face.bmp", "BMP");
  // The ofstream is a temporary, so the text is flushed and the file closed at the end of this
  // statement, before any test reads it.
  if (!skinIni.empty()) std::ofstream((folder + "/skin.ini").toStdString()) << skinIni;
  for (auto it = bitmaps.begin(); it != bitmaps.end(); ++it) {
    // The map key becomes the file number: key 3 writes ctrl3.bmp.
    it.value().save(folder + QString("/ctrl%1.bmp").arg(it.key()), "BMP");
  }
}

std::string testLibraryFolder() {
  const char* folder = std::getenv("QUORLANE_TEST_LIBRARIES");
  // The relative fallback is resolved against the current working directory of the test run.
  return folder != nullptr ? folder : "app-libraries";
}

void linkLibraries(const std::string& folder, const std::string& engine, const std::string& pellucor) {
  const std::filesystem::path libraries(testLibraryFolder());
  if (!engine.empty()) {
    // create_symlink throws filesystem_error if the link name already exists, so a folder can be
    // linked only once; a missing target still gives a dangling link. Example: engine
    // "test_engine" links <libraries>/libtest_engine.so as libQuorlaneDll.so.
    std::filesystem::create_symlink(libraries / ("lib" + engine + ".so"),
                                    std::filesystem::path(folder) / "libQuorlaneDll.so");
  }
  if (!pellucor.empty()) {
    std::filesystem::create_symlink(libraries / ("lib" + pellucor + ".so"),
                                    std::filesystem::path(folder) / "libPellucor.so");
  }
}

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  // A file that cannot be opened yields no characters, so the result is an empty string.
  text << file.rdbuf();
  return text.str();
}

}  // namespace quorlane::test
