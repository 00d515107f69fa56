#include "engine/source/frame_grabber.h"

#include <cstring>

namespace quorlane {

bool FrameGrabber::open(const std::string& path) {
  close();
  reader_ = platform::mediastream::VideoFrameReader::open(path);
  if (!reader_) return false;
  width_ = reader_->width();
  height_ = reader_->height();
  picture_.assign(static_cast<size_t>(width_) * 4 * height_, 0);
  return true;
}

void FrameGrabber::close() {
  reader_.reset();
  picture_.clear();
  hasPicture_ = false;
  width_ = height_ = 0;
  framesFetched_ = 0;
}

bool FrameGrabber::fetchNext(uint8_t* buffer) {
  if (!reader_) return false;
  ++framesFetched_;
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(width_) * 4;
  // The picture is kept bottom row first: the top row goes to the end of the buffer.
  if (!reader_->readNextFrame(picture_.data() + (height_ - 1) * rowBytes, -rowBytes)) return false;
  hasPicture_ = true;
  return copyCurrent(buffer);
}

bool FrameGrabber::copyCurrent(uint8_t* buffer) const {
  if (!hasPicture_) return false;
  std::memcpy(buffer, picture_.data(), picture_.size());
  return true;
}

}  // namespace quorlane
