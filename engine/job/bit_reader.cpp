#include "engine/job/bit_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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
  // A word of whole bytes can only end on its last byte: the bytes before the next such byte are
  // passed over at once.
  const bool wholeBytes = n >= 8 && n % 8 == 0;
  while ((value & mask) != word) {
    if (endReached_) return false;
    if (wholeBytes) skipBytesBefore(static_cast<uint8_t>(word), value);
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

void BitReader::skipBytesBefore(uint8_t byte, uint32_t& value) {
  // The buffer's last byte is left to the byte-by-byte step, which refills the buffer after it.
  const uint8_t* from = buffer_.get() + byteIndex_;
  const uint8_t* last = buffer_.get() + bytesInBuffer_ - 1;
  if (from >= last) return;
  const void* found = std::memchr(from, byte, static_cast<size_t>(last - from));
  const uint8_t* stop = found != nullptr ? static_cast<const uint8_t*>(found) : last;
  const auto skipped = static_cast<size_t>(stop - from);
  // The bytes go into value as one at a time would; only its last four stay.
  for (const uint8_t* b = stop - std::min<size_t>(skipped, 4); b < stop; ++b) value = (value << 8) | *b;
  byteIndex_ += static_cast<int32_t>(skipped);
  bitCount_ += 8 * static_cast<uint64_t>(skipped);
}

void BitReader::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  buffer_.reset();
}

}  // namespace quorlane
