#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/source/preview_output.h"
#include "platform/avifile/avi_file.h"

namespace quorlane {

// Describes a file that the AVI file service opens (AVI files, and WAVE files as a file with one
// audio stream) in the AVI layout of the information text.
class AviInspector {
 public:
  // False when the AVI service cannot open the file; the text is then left as it was.
  bool inspect(const std::string& path);
  void release();

  const std::string& text() const { return text_; }
  // The figures of the last inspection stay after release.
  int32_t frameCount() const { return framesDecodable_ ? totalFrames_ : 0; }
  int32_t durationSeconds() const { return totalSeconds_; }
  int32_t videoWidth() const { return framesDecodable_ ? width_ : 0; }
  int32_t videoHeight() const { return framesDecodable_ ? height_ : 0; }

  void setFrameWindow(const QuorlanePreviewSink* window) { window_.attach(window); }
  // Decodes frame n and shows it in the frame window when frames decode and the window is visible.
  void showFrame(int32_t n);

 private:
  void describeVideo();
  bool describeAudio();  // false when the audio format size cannot be read

  std::unique_ptr<platform::AviFile> file_;
  std::unique_ptr<platform::AviStream> video_;
  std::unique_ptr<platform::AviFrameDecoder> frames_;  // the video's decoder until release
  std::unique_ptr<platform::AviStream> audio_;
  std::string text_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t totalFrames_ = 0;
  int32_t totalSeconds_ = 0;
  bool framesDecodable_ = false;
  PreviewOutput window_;
};

}  // namespace quorlane
