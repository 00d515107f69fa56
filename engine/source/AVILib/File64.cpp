#include "engine/source/AVILib/File64.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/source/AVILib/MyError.h"
#include "platform/little_endian.h"

namespace quorlane::avilib {

using platform::readLe32;

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileHandle FileHandle::openForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileHandle();
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return FileHandle();
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return FileHandle(fd);
}

File64::File64() : buffer_(new uint8_t[kBufferSize]) {}

void File64::setHandle(int fd) {
  fd_ = fd;
  position_ = 0;
  bufferStart_ = 0;
  bufferLength_ = 0;
}

int64_t readFileAt(int fd, int64_t position, void* destination, int64_t length) {
  auto* out = static_cast<uint8_t*>(destination);
  int64_t total = 0;
  while (total < length) {
    const ssize_t got = ::pread(fd, out + total, static_cast<size_t>(length - total), position + total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return total > 0 ? total : -1;
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

bool File64::fillBuffer() {
  const bool continues = position_ == bufferStart_ + bufferLength_ && bufferLength_ > 0;
  const int64_t got = readFileAt(fd_, position_, buffer_.get(), continues ? kBufferSize : kScatteredFill);
  if (got < 0) return false;
  bufferStart_ = position_;
  bufferLength_ = got;
  return true;
}

int64_t File64::read(void* destination, int64_t length) {
  if (length <= 0) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  int64_t total = 0;
  while (total < length) {
    const int64_t offset = position_ - bufferStart_;
    if (offset >= 0 && offset < bufferLength_) {
      const int64_t piece = std::min(bufferLength_ - offset, length - total);
      std::memcpy(out + total, buffer_.get() + offset, static_cast<size_t>(piece));
      total += piece;
      position_ += piece;
      continue;
    }
    if (length - total >= kBufferSize) {
      const int64_t got = readFileAt(fd_, position_, out + total, length - total);
      if (got < 0) return total > 0 ? total : -1;
      total += got;
      position_ += got;
      break;
    }
    if (!fillBuffer()) return total > 0 ? total : -1;
    if (bufferLength_ == 0) break;
  }
  return total;
}

void File64::readExact(void* destination, int64_t length) {
  const int64_t got = read(destination, length);
  if (got < 0) throw MyWin32Error("Failure reading file: %%s.", errno);
  if (got < length) throw MyError("Failure reading file: Unexpected end of file");
}

bool File64::readChunkHeader(uint32_t& id, uint32_t& size) {
  uint8_t header[8];
  if (read(header, 8) != 8) return false;
  id = readLe32(header);
  size = readLe32(header + 4);
  return true;
}

bool File64::peekChunkHeader(int64_t position, uint32_t& id, uint32_t& size) {
  uint8_t header[8];
  const int64_t offset = position - bufferStart_;
  if (offset >= 0 && offset + 8 <= bufferLength_) {
    std::memcpy(header, buffer_.get() + offset, 8);
  } else if (readFileAt(fd_, position, header, 8) != 8) {  // leaves the buffer to the sequential reads
    return false;
  }
  id = readLe32(header);
  size = readLe32(header + 4);
  return true;
}

bool File64::seekNT(int64_t position) {
  if (position < 0) {
    errno = EINVAL;
    return false;
  }
  position_ = position;
  return true;
}

void File64::seek(int64_t position) {
  if (!seekNT(position)) throw MyWin32Error("File64: %%s", errno);
}

bool File64::skipNT(int64_t delta) {
  if ((delta > 0 && position_ > std::numeric_limits<int64_t>::max() - delta) || position_ + delta < 0) {
    errno = EINVAL;
    return false;
  }
  position_ += delta;
  return true;
}

void File64::skip(int64_t delta) {
  if (!skipNT(delta)) throw MyWin32Error("File64: %%s", errno);
}

int64_t File64::size() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) throw MyWin32Error("Cannot determine file size: %%s", errno);
  return static_cast<int64_t>(status.st_size);
}

}  // namespace quorlane::avilib
