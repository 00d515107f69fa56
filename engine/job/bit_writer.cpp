#include "engine/job/bit_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/files.h"

namespace quorlane {

using platform::writeAll;

std::unique_ptr<uint8_t[]> allocateBitstreamBuffer(const DiagnosticSink& sink, const std::string& path) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kBitstreamBufferSize]);
  if (!buffer) sink.format("Unable to allocate memory for bitstream file %s.", path.c_str());
  return buffer;
}

BitWriter::~BitWriter() { close(); }

bool BitWriter::open(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    sink_->format("Unable to open file %s for writing.", path.c_str());
    return false;
  }
  buffer_ = allocateBitstreamBuffer(*sink_, path);
  if (!buffer_) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  state_ = BitWriterState{};
  return true;
}

void BitWriter::flushFullBuffer() {
  if (!writeAll(fd_, buffer_.get(), kBitstreamBufferSize)) state_.writeFailed = true;
  state_.byteIndex = 0;
}

void BitWriter::markSavePoint(SaveArea& area, BitWriterState& saved) {
  std::memcpy(area.data(), buffer_.get(), kBitstreamBufferSize);
  const off_t position = ::lseek(fd_, 0, SEEK_CUR);
  if (position < 0) {
    state_.writeFailed = true;
  } else {
    state_.savedPosition = position;
  }
  saved = state_;
}

void BitWriter::returnToSavePoint(const SaveArea& area, const BitWriterState& saved) {
  std::memcpy(buffer_.get(), area.data(), kBitstreamBufferSize);
  const bool repositioned = ::lseek(fd_, saved.savedPosition, SEEK_SET) >= 0;
  state_ = saved;
  if (!repositioned) state_.writeFailed = true;
}

void BitWriter::close() {
  if (fd_ >= 0) {
    if (state_.byteIndex > 0 && !state_.writeFailed) {
      if (!writeAll(fd_, buffer_.get(), static_cast<size_t>(state_.byteIndex))) state_.writeFailed = true;
    }
    if (!state_.writeFailed) {
      const off_t end = ::lseek(fd_, 0, SEEK_CUR);
      if (end >= 0 && ::ftruncate(fd_, end) != 0) state_.writeFailed = true;
    }
    ::close(fd_);
    fd_ = -1;
  }
  buffer_.reset();
}

}  // namespace quorlane
