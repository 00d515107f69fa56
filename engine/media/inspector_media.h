#pragma once
#include <cstdint>
#include <string>

#include "engine/media/inspector_avi.h"
#include "engine/media/inspector_stream.h"

namespace quorlane {

// Describes a media file: through the AVI file service when it opens the file, otherwise through
// the platform's media streaming. The half that answered the last inspection answers the queries.
class MediaInspector {
 public:
  bool inspectFile(const std::string& path);
  const char* infoText() const { return aviAnswered_ ? avi_.text().c_str() : stream_.text().c_str(); }
  int32_t frameCount() const { return aviAnswered_ ? avi_.frameCount() : stream_.frameCount(); }
  int32_t durationSeconds() const { return aviAnswered_ ? avi_.durationSeconds() : stream_.durationSeconds(); }
  int32_t videoWidth() const { return aviAnswered_ ? avi_.videoWidth() : stream_.videoWidth(); }
  int32_t videoHeight() const { return aviAnswered_ ? avi_.videoHeight() : stream_.videoHeight(); }
  void closeInspection();

  void setFrameWindow(const QuorlanePreviewSink* window);
  bool showFrame(int32_t n);

 private:
  AviInspector avi_;
  StreamInspector stream_;
  bool aviAnswered_ = false;
};

}  // namespace quorlane
