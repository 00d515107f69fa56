#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/job/target_format.h"

namespace quorlane {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kVideoStreamId = 0xE0;
inline constexpr uint8_t kAudioStreamId = 0xC0;
inline constexpr uint8_t kPaddingStreamId = 0xBE;
inline constexpr uint8_t kPrivateStream2Id = 0xBF;
inline constexpr uint32_t kProgramEndCode = 0x000001B9;

// Presentation and decoding time stamps of one packet (90 kHz bases).
struct PacketStamps {
  bool hasPts = false;
  bool hasDts = false;
  uint64_t pts = 0;
  uint64_t dts = 0;
};

// The decoder buffer size announced in a packet header: scale 1 counts KiB, scale 0 128-byte units.
struct StdBufferField {
  bool scaleKiB = false;
  uint32_t size = 0;
};

// One stream entry of a system header.
struct SystemHeaderEntry {
  uint8_t streamId = 0;
  StdBufferField buffer;
};

// Writes pack headers, system headers and packets of one program stream: the ISO/IEC 11172-1
// layer for formats 0 and 1, the ISO/IEC 13818-1 program stream for formats 2..4.
class PacketBuilder {
 public:
  PacketBuilder(TargetFormat format, uint32_t muxRate) : format_(format), muxRate_(muxRate) {}

  bool mpeg2Layer() const { return usesMpeg2Syntax(format_); }
  size_t packHeaderSize() const { return mpeg2Layer() ? 14 : 12; }
  // Constant size of a media packet header before stuffing for short payloads.
  size_t mediaHeaderSize(bool video) const;
  static size_t systemHeaderSize(size_t entries) { return 12 + 3 * entries; }

  void packHeader(Bytes& out, double scrTicks) const;
  void systemHeader(Bytes& out, std::span<const SystemHeaderEntry> entries) const;
  // The fixed system header of a DVD navigation pack: all video, all audio, private streams 1 and 2.
  void navigationSystemHeader(Bytes& out) const;
  // A packet of `capacity` payload bytes: a shorter payload leaves up to 6 bytes as header
  // stuffing, more as a padding packet behind it, so that exactly
  // mediaHeaderSize + capacity bytes are appended.
  void mediaPacket(Bytes& out, uint8_t streamId, bool video, const PacketStamps& stamps,
                   const std::optional<StdBufferField>& buffer, std::span<const uint8_t> payload,
                   size_t capacity) const;
  // A padding packet of `totalBytes` bytes (at least 6).
  void paddingPacket(Bytes& out, size_t totalBytes) const;
  static void endCode(Bytes& out);

 private:
  TargetFormat format_;
  uint32_t muxRate_;
};

}  // namespace quorlane
