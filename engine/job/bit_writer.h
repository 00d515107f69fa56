#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/job/diagnostic_sink.h"

namespace quorlane {

inline constexpr int32_t kBitstreamBufferSize = 0x40000;  // 262,144 bytes, one system call each

// Opens a bitstream file with the open flags and allocates its block buffer. On failure nothing
// stays open and the sink gets openFailure (a format taking the path) or the allocation message.
bool openBitstreamFile(const DiagnosticSink& sink, const std::string& path, int flags, const char* openFailure,
                       int& fd, std::unique_ptr<uint8_t[]>& buffer);

// A full copy of a writer's buffer, taken at a save point. Owned by the caller of markSavePoint.
class SaveArea {
 public:
  SaveArea() : bytes_(new uint8_t[kBitstreamBufferSize]) {}
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
};

// Everything a writer needs to continue from a save point.
struct BitWriterState {
  uint32_t pendingByte = 0;  // the 8 - bitsLeft bits of the byte being assembled, newest lowest
  int32_t byteIndex = 0;
  int32_t bitsLeft = 8;
  int64_t savedPosition = 0;  // file position recorded by the last save point
  uint64_t bitCount = 0;
  bool writeFailed = false;
};

// Appends bits, most significant first, to a new file in 262,144-byte blocks.
// A failed write sets writeFailed(); the writer then goes on counting bits but stores nothing.
class BitWriter {
 public:
  explicit BitWriter(const DiagnosticSink& sink = DiagnosticSink::discard()) : sink_(&sink) {}
  ~BitWriter();
  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;

  bool open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }

  // Appends the low n bits of value (n 1..32); n <= 0 appends nothing.
  void writeBits(uint32_t value, int n) {
    if (n <= 0) return;
    if (n > 32) {  // a 32-bit value has only zeros above bit 31
      writeBits(0, n - 32);
      n = 32;
    }
    state_.bitCount += static_cast<uint64_t>(n);
    const uint64_t bits = static_cast<uint64_t>(value) & ((uint64_t{1} << n) - 1);
    const int filled = 8 - state_.bitsLeft + n;  // at most 39
    const uint64_t accumulated = (static_cast<uint64_t>(state_.pendingByte) << n) | bits;
    const int rest = filled & 7;
    if (filled >= 8) storeBytes(accumulated >> rest, filled >> 3);
    state_.pendingByte = static_cast<uint32_t>(accumulated & ((1u << rest) - 1));
    state_.bitsLeft = 8 - rest;
  }
  void writeBit(uint32_t bit) { writeBits(bit & 1, 1); }
  // Appends count whole bytes.
  void writeBytes(const uint8_t* bytes, size_t count);
  // Appends zero bits up to the next byte boundary.
  void padToByte() {
    if (state_.bitsLeft != 8) writeBits(0, state_.bitsLeft);
  }
  bool byteAligned() const { return state_.bitsLeft == 8; }

  double bitCount() const { return static_cast<double>(state_.bitCount); }
  uint64_t bitCountExact() const { return state_.bitCount; }
  bool writeFailed() const { return state_.writeFailed; }

  // Remember the current output so that returnToSavePoint can discard everything written since.
  void markSavePoint(SaveArea& area, BitWriterState& saved);
  void returnToSavePoint(const SaveArea& area, const BitWriterState& saved);

  // Writes the buffered whole bytes and closes; the file ends at the writer's position (bytes
  // left behind by a rewind are cut off). A partly filled byte is dropped: pad first.
  void close();

 private:
  // Stores the low count bytes (1..5) of value, most significant first.
  void storeBytes(uint64_t value, int count) {
    if (state_.writeFailed) return;
    if (state_.byteIndex + 8 <= kBitstreamBufferSize) {
      const uint64_t bigEndian = __builtin_bswap64(value << (64 - 8 * count));
      std::memcpy(buffer_.get() + state_.byteIndex, &bigEndian, sizeof bigEndian);
      state_.byteIndex += count;
      return;
    }
    for (int i = count - 1; i >= 0 && !state_.writeFailed; --i) {
      buffer_[state_.byteIndex++] = static_cast<uint8_t>(value >> (8 * i));
      if (state_.byteIndex == kBitstreamBufferSize) flushFullBuffer();
    }
  }
  void flushFullBuffer();

  const DiagnosticSink* sink_;
  std::unique_ptr<uint8_t[]> buffer_;
  int fd_ = -1;
  std::string path_;
  void reportWriteFailure();
  BitWriterState state_;
};

}  // namespace quorlane
