#pragma once
// Helpers of the graphical program's tests: program folders with skins and stand-in libraries.
#include <QImage>
#include <QMap>
#include <QString>
#include <string>

#include "tests/support/test_support.h"

namespace quorlane::test {

// A face: an opaque w x h picture in colour.
QImage solidPicture(int width, int height, QRgb colour = 0x336699);

// Writes SKIN<index> into programFolder: face.bmp (unless face is null), skin.ini with the given
// text (unless empty) and the button bitmaps by file number.
void writeSkin(const std::string& programFolder, int index, const QImage& face, const std::string& skinIni,
               const QMap<int, QImage>& bitmaps = {});

// The folder of the stand-in libraries.
std::string testLibraryFolder();
// Links the named stand-in libraries into folder under the real names (an empty name: none).
void linkLibraries(const std::string& folder, const std::string& engine, const std::string& pellucor);

// The text of a file, or empty.
std::string fileText(const std::string& path);

}  // namespace quorlane::test
