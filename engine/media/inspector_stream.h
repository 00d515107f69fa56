#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/source/preview_output.h"
#include "platform/mediastream/video_frame_reader.h"

namespace quorlane {

// Describes any file the platform's media streaming opens, in the stream layout of the
// information text.
class StreamInspector {
 public:
  // False when the file is not media (the text then says so) or its information is missing.
  bool inspect(const std::string& path);
  void release();

  const std::string& text() const { return text_; }
  int32_t frameCount() const { return framesAvailable_ ? totalFrames_ : 0; }
  int32_t durationSeconds() const { return totalSeconds_; }
  int32_t videoWidth() const { return framesAvailable_ && hasVideo_ ? width_ : 0; }
  int32_t videoHeight() const { return framesAvailable_ && hasVideo_ ? height_ : 0; }

  void setFrameWindow(const QuorlanePreviewSink* window) { window_.attach(window); }
  // Shows the picture at n x time per frame in the frame window.
  void showFrame(int32_t n);

 private:
  std::string path_;
  std::string text_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t timePerFrame_ = 0;
  int32_t totalFrames_ = 0;
  int32_t totalSeconds_ = 0;
  bool framesAvailable_ = false;
  bool hasVideo_ = false;
  PreviewOutput window_;
};

}  // namespace quorlane
