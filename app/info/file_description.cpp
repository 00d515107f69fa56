/*
 * Gathers what the information dialog shows: the file's byte length, the memo text of fixed notice
 * lines, and the engine's description and first frame, read through a facade that describeFile
 * creates for this one query.
 */
#include "app/info/file_description.h"

#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "app/preview/frame_mailbox.h"
#include "client/engine_binding.h"

namespace quorlane::app {

int64_t measuredFileSize(const QString& path, int64_t whenUnreadable) {
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.toStdString().c_str(), "rb"), &std::fclose);
  // A file that opens but cannot seek to its end also yields whenUnreadable; the unique_ptr closes
  // it on every return.
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return whenUnreadable;
  const off_t size = ftello(file.get());
  return size < 0 ? whenUnreadable : static_cast<int64_t>(size);
}

QString infoMemoText(const QString& supportContact, const QString& path, int64_t size, const QString& engineText) {
  const QString dashes(14, QLatin1Char('-'));
  // The engine's CRLF pairs become "\n", so every break in the memo matches the joins below.
  const QStringList lines{
      QStringLiteral("Notice:"),
      QStringLiteral("    You can send Email to us about the information,"),
      QStringLiteral("    if the file can not be converted !"),
      dashes + QStringLiteral("  ") + supportContact + QStringLiteral("  ") + dashes,
      QStringLiteral("File Name: ") + QFileInfo(path).fileName(),
      QString(),
      QStringLiteral("File Size: ") + QString::number(size),
      QString(),
      QString(engineText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
  };
  return lines.join(QLatin1Char('\n'));
}

namespace {

// Frame 0 drawn by the engine into a sink that keeps it; the engine draws on the calling thread.
QImage firstFrameOf(client::Facade& facade) {
  // A file with no picture size gets a null image, and the sink is never attached.
  if (facade.mediaWidth() <= 0 || facade.mediaHeight() <= 0) return {};
  QImage frame;
  // The sink's context is the address of frame; the first callback always answers 1, and the
  // second overwrites frame with a copy of the drawn pixels.
  const QuorlanePreviewSink sink{
      reinterpret_cast<intptr_t>(&frame), [](intptr_t) -> uint8_t { return 1; },
      [](intptr_t context, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, uint8_t bottomUp) {
        *reinterpret_cast<QImage*>(context) = copyFrame(pixels, width, height, pitch, bottomUp != 0);
      }};
  facade.mediaSetWindow(&sink);
  facade.mediaShowFrame(0);
  // The window is cleared before sink, a local of this function, goes out of scope.
  facade.mediaSetWindow(nullptr);
  return frame;
}

}  // namespace

FileDescription describeFile(const client::EngineLibrary* engine, const QString& path) {
  QuorlaneFacade* object = engine != nullptr ? engine->newFacade() : nullptr;
  // Without an engine or a facade the result keeps FileDescription's default status, NoEngine.
  if (object == nullptr) return {};
  client::Facade facade(object);
  // facade is a local, so it is released on every return; mediaClose runs only after a successful
  // mediaOpen.
  if (!facade.mediaOpen(path.toStdString())) return {FileDescription::Status::NotDescribed, {}, {}};
  FileDescription description{FileDescription::Status::Described, QString::fromStdString(facade.mediaInfoText()),
                              firstFrameOf(facade)};
  facade.mediaClose();
  return description;
}

}  // namespace quorlane::app
