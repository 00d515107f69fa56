#include "engine/job/bit_reader.h"

#include <fcntl.h>
#include <unistd.h>

namespace quorlane {

BitReader::~BitReader() { close(); }

bool BitReader::open(const std::string& path) {
  close();
  if (!openBitstreamFile(*sink_, path, O_RDONLY, "Unable to open file %s for reading.", fd_, buffer_)) return false;
  byteIndex_ = 0;
  bitsLeft_ = 8;
  bitCount_ = 0;
  bytesInBuffer_ = 0;
  endReached_ = false;
  fill();
  if (endReached_) {
    sink_->format("Unable to read from file %s.", path.c_str());
    return false;
  }
  return true;
}

void BitReader::fill() {
  size_t total = 0;
  while (total < static_cast<size_t>(kBitstreamBufferSize)) {
    const ssize_t got = ::read(fd_, buffer_.get() + total, kBitstreamBufferSize - total);
    if (got < 0) {
      if (total == 0) endReached_ = true;
      break;
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  if (total == 0) {
    endReached_ = true;
  } else {
    bytesInBuffer_ = static_cast<uint32_t>(total);
  }
}

void BitReader::advanceByte() {
  bitsLeft_ = 8;
  ++byteIndex_;
  if (static_cast<uint32_t>(byteIndex_) == bytesInBuffer_) {
    if (bytesInBuffer_ == static_cast<uint32_t>(kBitstreamBufferSize)) {
      fill();
    } else {
      endReached_ = true;
    }
    byteIndex_ = 0;
  }
}

bool BitReader::readBit(uint32_t& out) {
  if (endReached_) return false;
  out = (buffer_[byteIndex_] >> (bitsLeft_ - 1)) & 1u;
  ++bitCount_;
  if (--bitsLeft_ == 0) advanceByte();
  return true;
}

bool BitReader::readBits(uint32_t& out, int n) {
  uint32_t value = 0;
  if (n > 0 && bitsLeft_ == 8 && n % 8 == 0) {
    for (int i = 0; i < n / 8; ++i) {
      if (endReached_) return false;
      value = (value << 8) | buffer_[byteIndex_];
      bitCount_ += 8;
      advanceByte();
    }
  } else {
    // Takes as many bits from the current byte as possible per step; same result as bit by bit.
    int wanted = n;
    while (wanted > 0) {
      if (endReached_) return false;
      const int take = wanted < bitsLeft_ ? wanted : bitsLeft_;
      const uint32_t byte = buffer_[byteIndex_];
      const uint32_t bits = (byte >> (bitsLeft_ - take)) & ((1u << take) - 1);
      value = static_cast<uint32_t>((static_cast<uint64_t>(value) << take) | bits);
      bitCount_ += static_cast<uint64_t>(take);
      bitsLeft_ -= take;
      wanted -= take;
      if (bitsLeft_ == 0) advanceByte();
    }
  }
  out = value;
  return true;
}

bool BitReader::findSyncWord(uint32_t word, int n) {
  const uint32_t mask = n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1);
  uint32_t discard = 0;
  while (bitsLeft_ != 8) {
    if (!readBit(discard)) return false;
  }
  uint32_t value = 0;
  if (!readBits(value, n)) return false;
  while ((value & mask) != word) {
    if (endReached_) return false;
    value = (value << 8) | buffer_[byteIndex_];
    bitCount_ += 8;
    // Before the buffer's last byte there is no refill to check for.
    if (static_cast<uint32_t>(byteIndex_) + 1 < bytesInBuffer_) {
      ++byteIndex_;
    } else {
      advanceByte();
    }
  }
  return true;
}

void BitReader::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  buffer_.reset();
}

}  // namespace quorlane
