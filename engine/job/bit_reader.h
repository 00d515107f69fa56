#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/job/bit_writer.h"
#include "engine/job/diagnostic_sink.h"

namespace quorlane {

// Reads bits, most significant first, from an existing file in 262,144-byte blocks.
// atEnd() becomes true exactly when the last byte of the file has been consumed.
class BitReader {
 public:
  explicit BitReader(const DiagnosticSink& sink = DiagnosticSink::discard()) : sink_(&sink) {}
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // Opens and fills the buffer once; an empty file is refused.
  bool open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }

  bool readBit(uint32_t& out);
  // Reads n bits (n <= 32) into out; n <= 0 stores 0. False, storing nothing, when the file
  // ends first (the bits consumed up to then still count).
  bool readBits(uint32_t& out, int n);
  // Moves to the next byte boundary and searches byte by byte for the n-bit word; stops behind it.
  bool findSyncWord(uint32_t word, int n);

  bool atEnd() const { return endReached_; }
  bool byteAligned() const { return bitsLeft_ == 8; }
  double bitCount() const { return static_cast<double>(bitCount_); }
  uint64_t bitCountExact() const { return bitCount_; }

  void close();

 private:
  void advanceByte();
  void fill();
  // Within the buffer, consumes the bytes before the next one equal to `byte` (or before its last
  // byte), shifting them into value.
  void skipBytesBefore(uint8_t byte, uint32_t& value);

  const DiagnosticSink* sink_;
  std::unique_ptr<uint8_t[]> buffer_;
  int fd_ = -1;
  int32_t byteIndex_ = 0;
  int32_t bitsLeft_ = 8;
  uint32_t bytesInBuffer_ = 0;
  uint64_t bitCount_ = 0;
  bool endReached_ = false;
};

}  // namespace quorlane
