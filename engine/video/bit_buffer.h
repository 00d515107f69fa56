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
    pending_ = 0;
    pendingBits_ = 0;
  }

  // Appends the low n bits of value (n 1..32); n <= 0 appends nothing.
  void writeBits(uint32_t value, int n) {
    if (n <= 0) return;
    if (n > 32) {
      writeBits(0, n - 32);
      n = 32;
    }
    // The pending bits (fewer than 32) and the new ones fit 64 bits; whole 32-bit words go out.
    pending_ = (pending_ << n) | (static_cast<uint64_t>(value) & ((uint64_t{1} << n) - 1));
    pendingBits_ += n;
    if (pendingBits_ >= 32) {
      pendingBits_ -= 32;
      storeWord(static_cast<uint32_t>(pending_ >> pendingBits_));
    }
  }
  void writeBit(uint32_t bit) { writeBits(bit & 1, 1); }
  // Appends count codes: code k is the low lengths[k] bits of bits[k] (0..32 bits, higher bits 0).
  // A word is stored after every code and kept once it is whole: no branch per code.
  void writeCodes(const uint32_t* bits, const uint32_t* lengths, int32_t count) {
    const size_t most = size_ + 4 * static_cast<size_t>(count) + 4;
    if (most > bytes_.size()) bytes_.resize(2 * most + 4096);
    uint8_t* next = bytes_.data() + size_;
    uint64_t pending = pending_;
    int pendingBits = pendingBits_;
    for (int32_t k = 0; k < count; ++k) {
      pending = pending << lengths[k] | bits[k];
      pendingBits += static_cast<int>(lengths[k]);
      const uint32_t bigEndian = __builtin_bswap32(static_cast<uint32_t>(pending >> ((pendingBits - 32) & 63)));
      std::memcpy(next, &bigEndian, sizeof bigEndian);
      next += (pendingBits >> 5) * 4;
      pendingBits &= 31;
    }
    size_ = static_cast<size_t>(next - bytes_.data());
    pending_ = pending;
    pendingBits_ = pendingBits;
  }
  void padToByte() {
    if (pendingBits_ % 8 != 0) writeBits(0, 8 - pendingBits_ % 8);
  }
  bool byteAligned() const { return pendingBits_ % 8 == 0; }
  uint64_t bitCountExact() const { return 8 * static_cast<uint64_t>(size_) + static_cast<uint64_t>(pendingBits_); }
  double bitCount() const { return static_cast<double>(bitCountExact()); }

  // Appends every bit to out, those of a partly filled last byte too.
  void appendTo(BitWriter& out) const {
    out.writeBytes(bytes_.data(), size_);
    const int whole = pendingBits_ / 8 * 8, rest = pendingBits_ - whole;
    for (int shift = pendingBits_ - 8; shift >= pendingBits_ - whole; shift -= 8)
      out.writeBits(static_cast<uint32_t>(pending_ >> shift) & 0xFF, 8);
    out.writeBits(static_cast<uint32_t>(pending_) & ((1u << rest) - 1), rest);
  }

 private:
  void storeWord(uint32_t word) {
    if (size_ + 4 > bytes_.size()) bytes_.resize(2 * bytes_.size() + 4096);
    const uint32_t bigEndian = __builtin_bswap32(word);
    std::memcpy(bytes_.data() + size_, &bigEndian, sizeof bigEndian);
    size_ += 4;
  }

  std::vector<uint8_t> bytes_;  // whole words: the first size_ bytes
  size_t size_ = 0;
  uint64_t pending_ = 0;  // the last pendingBits_ bits written, lowest (higher bits are stale)
  int pendingBits_ = 0;   // 0..31
};

}  // namespace quorlane
