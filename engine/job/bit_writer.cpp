#include "engine/job/bit_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/files.h"

namespace quorlane {

using platform::writeAll;

bool openBitstreamFile(const DiagnosticSink& sink, const std::string& path, int flags, const char* openFailure,
                       int& fd, std::unique_ptr<uint8_t[]>& buffer) {
  fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    sink.format(openFailure, path.c_str());
    sink.post(platform::fileErrorText(path, error));
    return false;
  }
  buffer.reset(new (std::nothrow) uint8_t[kBitstreamBufferSize]);
  if (!buffer) {
    sink.format("Unable to allocate memory for bitstream file %s.", path.c_str());
    ::close(fd);
    fd = -1;
    return false;
  }
  return true;
}

BitWriter::~BitWriter() { close(); }

bool BitWriter::open(const std::string& path) {
  close();
  if (!openBitstreamFile(*sink_, path, O_WRONLY | O_CREAT | O_TRUNC, "Unable to open file %s for writing.", fd_,
                         buffer_))
    return false;
  state_ = BitWriterState{};
  path_ = path;
  return true;
}

// The first failed write names its cause; the writer stores nothing after it.
void BitWriter::reportWriteFailure() {
  const int error = errno;
  if (!state_.writeFailed) sink_->post(platform::fileErrorText(path_, error));
  state_.writeFailed = true;
}

void BitWriter::writeBytes(const uint8_t* bytes, size_t count) {
  if (!byteAligned()) {
    for (size_t i = 0; i < count; ++i) writeBits(bytes[i], 8);
    return;
  }
  state_.bitCount += 8 * static_cast<uint64_t>(count);
  while (count > 0 && !state_.writeFailed) {
    const size_t part = std::min(count, static_cast<size_t>(kBitstreamBufferSize - state_.byteIndex));
    std::memcpy(buffer_.get() + state_.byteIndex, bytes, part);
    state_.byteIndex += static_cast<int32_t>(part);
    bytes += part;
    count -= part;
    if (state_.byteIndex == kBitstreamBufferSize) flushFullBuffer();
  }
}

void BitWriter::flushFullBuffer() {
  if (!writeAll(fd_, buffer_.get(), kBitstreamBufferSize)) reportWriteFailure();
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
      if (!writeAll(fd_, buffer_.get(), static_cast<size_t>(state_.byteIndex))) reportWriteFailure();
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
