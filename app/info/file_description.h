#pragma once
// The text of the file information dialog: a notice, the file's name and size, then the engine's
// description of the file.
#include <QImage>
#include <QString>
#include <cstdint>

namespace quorlane::client {
class EngineLibrary;
}

namespace quorlane::app {

// The file's length in bytes, found by opening it for reading and seeking to its end;
// whenUnreadable when it cannot be opened.
int64_t measuredFileSize(const QString& path, int64_t whenUnreadable);

// The memo's lines: notice, support contact, "File Name: " with the name without its folder,
// "File Size: " and the engine's text.
QString infoMemoText(const QString& supportContact, const QString& path, int64_t size, const QString& engineText);

struct FileDescription {
  enum class Status { NoEngine, NotDescribed, Described };
  Status status = Status::NoEngine;
  QString engineText;
  QImage firstFrame;  // frame 0 of a video; null for a file without video
};

// Asks a new facade of engine about path: mediaOpen, then mediaInfoText, frame 0 when the file has
// a picture size, and mediaClose; the facade is released in every case.
FileDescription describeFile(const client::EngineLibrary* engine, const QString& path);

}  // namespace quorlane::app
