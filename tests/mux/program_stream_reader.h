#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorlane::test {

// A reader of MPEG-1 system streams and MPEG-2 program streams for checking layouts; kept apart
// from the multiplexer's own code on purpose.

struct SystemHeaderEntryView {
  uint8_t streamId = 0;
  bool scaleKiB = false;
  uint32_t bufferSize = 0;
};

struct SystemHeaderView {
  size_t size = 0;  // bytes, start code included
  uint32_t rateBound = 0;
  uint32_t audioBound = 0;
  uint32_t videoBound = 0;
  bool csps = false;
  bool audioLock = false;
  bool videoLock = false;
  std::vector<SystemHeaderEntryView> entries;
};

struct PacketView {
  uint8_t streamId = 0;
  size_t offset = 0;       // from the start of the file
  size_t size = 0;         // whole packet
  size_t payloadOffset = 0;
  size_t payloadSize = 0;
  size_t stuffingBytes = 0;  // 0xFF bytes in the header
  bool hasPts = false;
  bool hasDts = false;
  uint64_t pts = 0;
  uint64_t dts = 0;
  bool hasStdBuffer = false;
  bool stdScaleKiB = false;
  uint32_t stdSize = 0;
  uint8_t pesFlags1 = 0;  // MPEG-2 only: the byte after the length
};

struct PackView {
  size_t offset = 0;
  size_t size = 0;  // up to the next pack or the end code
  bool mpeg2 = false;
  uint64_t scrBase = 0;
  uint32_t scrExtension = 0;
  uint32_t muxRate = 0;
  std::optional<SystemHeaderView> systemHeader;
  std::vector<PacketView> packets;
  bool endsWithEndCode = false;

  double scrSeconds() const { return (scrBase * 300.0 + scrExtension) / 27e6; }
  const PacketView* firstPacket(uint8_t id) const {
    for (const auto& packet : packets)
      if (packet.streamId == id) return &packet;
    return nullptr;
  }
};

struct ProgramStreamView {
  std::vector<PackView> packs;
  bool endCode = false;
  std::string error;  // empty when the whole file parsed
};

ProgramStreamView readProgramStream(const std::vector<uint8_t>& bytes);

// The payload bytes of one stream, concatenated, with the file offset of each packet's payload.
struct StreamPayload {
  std::vector<uint8_t> bytes;
  std::vector<size_t> packetStarts;  // index into bytes where each packet's payload begins
  std::vector<const PacketView*> packets;
};
StreamPayload collectPayload(const std::vector<uint8_t>& file, const ProgramStreamView& stream, uint8_t streamId);

}  // namespace quorlane::test
