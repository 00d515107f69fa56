#include "engine/mux/packet_builder.h"

#include <cmath>

#include "engine/mux/clock_value.h"

namespace quorlane {
namespace {

constexpr size_t kMaxHeaderStuffing = 6;

void putStartCode(Bytes& out, uint8_t code) {
  out.insert(out.end(), {0x00, 0x00, 0x01, code});
}

void put16(Bytes& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// A 33-bit time stamp behind a 4-bit prefix, with its three marker bits (5 bytes).
void putTimeStamp(Bytes& out, uint8_t prefix, uint64_t base) {
  out.push_back(static_cast<uint8_t>((prefix << 4) | (((base >> 30) & 0x07) << 1) | 1));
  out.push_back(static_cast<uint8_t>(base >> 22));
  out.push_back(static_cast<uint8_t>((((base >> 15) & 0x7F) << 1) | 1));
  out.push_back(static_cast<uint8_t>(base >> 7));
  out.push_back(static_cast<uint8_t>(((base & 0x7F) << 1) | 1));
}

void putStdBuffer(Bytes& out, const StdBufferField& buffer) {
  out.push_back(static_cast<uint8_t>(0x40 | (buffer.scaleKiB ? 0x20 : 0) | ((buffer.size >> 8) & 0x1F)));
  out.push_back(static_cast<uint8_t>(buffer.size));
}

void putRateBound(Bytes& out, uint32_t rate) {
  out.push_back(static_cast<uint8_t>(0x80 | ((rate >> 15) & 0x7F)));
  out.push_back(static_cast<uint8_t>(rate >> 7));
  out.push_back(static_cast<uint8_t>(((rate & 0x7F) << 1) | 1));
}

}  // namespace

size_t PacketBuilder::mediaHeaderSize(bool video) const {
  if (mpeg2Layer()) return video ? 22 : 17;
  return video ? 18 : 13;
}

void PacketBuilder::packHeader(Bytes& out, double scrTicks) const {
  const ClockValue scr = clockFromTicks(scrTicks, mpeg2Layer());
  const uint64_t base = scr.base();
  putStartCode(out, 0xBA);
  if (!mpeg2Layer()) {
    putTimeStamp(out, 0x2, base);
    putRateBound(out, muxRate_);
    return;
  }
  const uint32_t extension = scr.extension;
  out.push_back(static_cast<uint8_t>(0x40 | (((base >> 30) & 0x07) << 3) | 0x04 | ((base >> 28) & 0x03)));
  out.push_back(static_cast<uint8_t>(base >> 20));
  out.push_back(static_cast<uint8_t>((((base >> 15) & 0x1F) << 3) | 0x04 | ((base >> 13) & 0x03)));
  out.push_back(static_cast<uint8_t>(base >> 5));
  out.push_back(static_cast<uint8_t>(((base & 0x1F) << 3) | 0x04 | ((extension >> 7) & 0x03)));
  out.push_back(static_cast<uint8_t>(((extension & 0x7F) << 1) | 1));
  out.push_back(static_cast<uint8_t>(muxRate_ >> 14));
  out.push_back(static_cast<uint8_t>(muxRate_ >> 6));
  out.push_back(static_cast<uint8_t>(((muxRate_ & 0x3F) << 2) | 0x03));
  out.push_back(0xF8);
}

void PacketBuilder::systemHeader(Bytes& out, std::span<const SystemHeaderEntry> entries) const {
  uint32_t audioBound = 0;
  uint32_t videoBound = 0;
  for (const SystemHeaderEntry& entry : entries) {
    if ((entry.streamId & 0xE0) == 0xC0) ++audioBound;
    if ((entry.streamId & 0xF0) == 0xE0) ++videoBound;
  }
  const bool locked = !mpeg2Layer() || format_ == kTargetSuperVcd;
  const bool constrained = !mpeg2Layer();
  putStartCode(out, 0xBB);
  put16(out, 6 + 3 * entries.size());
  putRateBound(out, muxRate_);
  out.push_back(static_cast<uint8_t>((audioBound << 2) | (constrained ? 1 : 0)));
  out.push_back(static_cast<uint8_t>((locked ? 0xC0 : 0x00) | 0x20 | videoBound));
  out.push_back(mpeg2Layer() ? 0x7F : 0xFF);
  for (const SystemHeaderEntry& entry : entries) {
    out.push_back(entry.streamId);
    out.push_back(static_cast<uint8_t>(0xC0 | (entry.buffer.scaleKiB ? 0x20 : 0) | ((entry.buffer.size >> 8) & 0x1F)));
    out.push_back(static_cast<uint8_t>(entry.buffer.size));
  }
}

void PacketBuilder::navigationSystemHeader(Bytes& out) const {
  static constexpr uint8_t kFlagsAndEntries[] = {0x04, 0xE1, 0x7F, 0xB9, 0xE0, 0xE8, 0xB8, 0xC0,
                                                 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
  putStartCode(out, 0xBB);
  put16(out, 0x12);
  putRateBound(out, muxRate_);
  out.insert(out.end(), std::begin(kFlagsAndEntries), std::end(kFlagsAndEntries));
}

void PacketBuilder::mediaPacket(Bytes& out, uint8_t streamId, bool video, const PacketStamps& stamps,
                                const std::optional<StdBufferField>& buffer, std::span<const uint8_t> payload,
                                size_t capacity) const {
  const size_t room = capacity - payload.size();
  const size_t stuffing = room <= kMaxHeaderStuffing ? room : 0;
  const size_t headerSize = mediaHeaderSize(video) + stuffing;
  const size_t start = out.size();
  putStartCode(out, streamId);
  put16(out, headerSize - 6 + payload.size());
  if (!mpeg2Layer()) {
    size_t fields = buffer ? 2 : 0;
    fields += stamps.hasDts ? 10 : stamps.hasPts ? 5 : 1;
    out.insert(out.end(), headerSize - 6 - fields, 0xFF);
    if (buffer) putStdBuffer(out, *buffer);
    if (stamps.hasPts && stamps.hasDts) {
      putTimeStamp(out, 0x3, stamps.pts);
      putTimeStamp(out, 0x1, stamps.dts);
    } else if (stamps.hasPts) {
      putTimeStamp(out, 0x2, stamps.pts);
    } else {
      out.push_back(0x0F);
    }
  } else {
    const uint8_t ptsDtsFlags = stamps.hasPts ? (stamps.hasDts ? 0xC0 : 0x80) : 0x00;
    out.push_back(format_ == kTargetSuperVcd ? 0x81 : 0x80);
    out.push_back(static_cast<uint8_t>(ptsDtsFlags | (buffer ? 0x01 : 0x00)));
    out.push_back(static_cast<uint8_t>(headerSize - 9));
    if (stamps.hasPts) putTimeStamp(out, stamps.hasDts ? 0x3 : 0x2, stamps.pts);
    if (stamps.hasPts && stamps.hasDts) putTimeStamp(out, 0x1, stamps.dts);
    if (buffer) {
      out.push_back(0x1E);
      putStdBuffer(out, *buffer);
    }
    out.insert(out.end(), start + headerSize - out.size(), 0xFF);
  }
  out.insert(out.end(), payload.begin(), payload.end());
  if (room > kMaxHeaderStuffing) paddingPacket(out, room);
}

void PacketBuilder::paddingPacket(Bytes& out, size_t totalBytes) const {
  putStartCode(out, kPaddingStreamId);
  put16(out, totalBytes - 6);
  if (totalBytes == 6) return;
  if (!mpeg2Layer()) {
    out.push_back(0x0F);
    out.insert(out.end(), totalBytes - 7, 0xFF);
  } else {
    out.insert(out.end(), totalBytes - 6, 0xFF);
  }
}

void PacketBuilder::endCode(Bytes& out) { putStartCode(out, 0xB9); }

}  // namespace quorlane
