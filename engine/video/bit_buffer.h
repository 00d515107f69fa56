#pragma once
// Bits appended in memory, most significant first, with the writing calls of BitWriter: a
// macroblock row coded on its own, to be joined to the stream in order later.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/job/bit_writer.h"

namespace quorlane {

class BitBuffer {
 public:
  // Empties the buffer, keeping its memory.
  void clear() {
    size_ = 0;
    pendingByte_ = 0;
    bitsLeft_ = 8;
    bitCount_ = 0;
  }

  // Appends the low n bits of value (n 1..32); n <= 0 appends nothing.
  void writeBits(uint32_t value, int n) {
    if (n <= 0) return;
    if (n > 32) {
      writeBits(0, n - 32);
      n = 32;
    }
    bitCount_ += static_cast<uint64_t>(n);
    const uint64_t bits = static_cast<uint64_t>(value) & ((uint64_t{1} << n) - 1);
    const int filled = 8 - bitsLeft_ + n;  // at most 39
    const uint64_t accumulated = (static_cast<uint64_t>(pendingByte_) << n) | bits;
    const int rest = filled & 7;
    if (filled >= 8) storeBytes(accumulated >> rest, filled >> 3);
    pendingByte_ = static_cast<uint32_t>(accumulated & ((1u << rest) - 1));
    bitsLeft_ = 8 - rest;
  }
  void writeBit(uint32_t bit) { writeBits(bit & 1, 1); }
  void padToByte() {
    if (bitsLeft_ != 8) writeBits(0, bitsLeft_);
  }
  bool byteAligned() const { return bitsLeft_ == 8; }
  double bitCount() const { return static_cast<double>(bitCount_); }
  uint64_t bitCountExact() const { return bitCount_; }

  // Appends every bit to out, the partly filled last byte's too.
  void appendTo(BitWriter& out) const {
    out.writeBytes(bytes_.data(), size_);
    if (bitsLeft_ != 8) out.writeBits(pendingByte_, 8 - bitsLeft_);
  }

 private:
  // Stores the low count bytes (1..5) of value, most significant first.
  void storeBytes(uint64_t value, int count) {
    if (size_ + 8 > bytes_.size()) bytes_.resize(2 * bytes_.size() + 4096);
    const uint64_t bigEndian = __builtin_bswap64(value << (64 - 8 * count));
    std::memcpy(bytes_.data() + size_, &bigEndian, sizeof bigEndian);
    size_ += static_cast<size_t>(count);
  }

  std::vector<uint8_t> bytes_;  // whole bytes: the first size_
  size_t size_ = 0;
  uint32_t pendingByte_ = 0;  // the 8 - bitsLeft_ bits of the byte being assembled
  int bitsLeft_ = 8;
  uint64_t bitCount_ = 0;
};

}  // namespace quorlane
