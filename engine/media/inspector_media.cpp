#include "engine/media/inspector_media.h"

namespace quorlane {

bool MediaInspector::inspectFile(const std::string& path) {
  if (avi_.inspect(path)) {
    aviAnswered_ = true;
    return true;
  }
  aviAnswered_ = false;
  stream_.release();
  // The stream half answers even when it finds no media: its text then says so.
  stream_.inspect(path);
  return true;
}

void MediaInspector::closeInspection() {
  if (aviAnswered_) {
    avi_.release();
  } else {
    stream_.release();
  }
}

void MediaInspector::setFrameWindow(const QuorlanePreviewSink* window) {
  avi_.setFrameWindow(window);
  stream_.setFrameWindow(window);
}

bool MediaInspector::showFrame(int32_t n) {
  if (aviAnswered_) {
    avi_.showFrame(n);
  } else {
    stream_.showFrame(n);
  }
  return true;
}

}  // namespace quorlane
