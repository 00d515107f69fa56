#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mediastream/video_frame_reader.h"

namespace quorlane {

// Decodes a file's video through the platform's media streaming when no AVI frame decompressor
// takes it. Frames come strictly in sequence into the grabber's own 32-bit picture.
class FrameGrabber {
 public:
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return reader_ != nullptr; }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // Fetch attempts since opening; the number of the frame the next fetch delivers.
  int64_t framesFetched() const { return framesFetched_; }

  // Decodes the next frame and copies it into buffer (width x 4 bytes per row, bottom row first).
  bool fetchNext(uint8_t* buffer);
  // Copies the picture of the last fetch again.
  bool copyCurrent(uint8_t* buffer) const;
  // The picture of the last fetch, bottom row first.
  const uint8_t* picture() const { return picture_.data(); }

 private:
  std::unique_ptr<platform::mediastream::VideoFrameReader> reader_;
  std::vector<uint8_t> picture_;
  bool hasPicture_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t framesFetched_ = 0;
};

}  // namespace quorlane
