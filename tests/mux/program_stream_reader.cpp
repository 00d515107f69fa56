#include "tests/mux/program_stream_reader.h"

#include <stdexcept>

namespace quorlane::test {
namespace {

class Cursor {
 public:
  Cursor(const std::vector<uint8_t>& bytes, size_t at) : bytes_(bytes), at_(at) {}
  size_t at() const { return at_; }
  bool left(size_t n) const { return at_ + n <= bytes_.size(); }
  uint8_t peek(size_t ahead = 0) const {
    if (!left(ahead + 1)) throw std::runtime_error("unexpected end at " + std::to_string(at_));
    return bytes_[at_ + ahead];
  }
  uint8_t byte() {
    const uint8_t value = peek();
    ++at_;
    return value;
  }
  uint32_t u16() {
    const uint32_t high = byte();
    return (high << 8) | byte();
  }
  void skip(size_t n) {
    if (!left(n)) throw std::runtime_error("unexpected end at " + std::to_string(at_));
    at_ += n;
  }
  bool startCodeAhead() const { return left(4) && bytes_[at_] == 0 && bytes_[at_ + 1] == 0 && bytes_[at_ + 2] == 1; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_;
};

void require(bool condition, const std::string& what, size_t at) {
  if (!condition) throw std::runtime_error(what + " at " + std::to_string(at));
}

// 5-byte time stamp: 4-bit prefix, 33 bits with three markers.
uint64_t timeStamp(Cursor& in, uint8_t prefix) {
  const size_t at = in.at();
  const uint8_t b0 = in.byte();
  require((b0 >> 4) == prefix && (b0 & 1), "bad time stamp prefix or marker", at);
  const uint32_t mid = in.u16();
  const uint32_t low = in.u16();
  require((mid & 1) && (low & 1), "missing time stamp marker", at);
  return (static_cast<uint64_t>((b0 >> 1) & 7) << 30) | (static_cast<uint64_t>(mid >> 1) << 15) | (low >> 1);
}

void readPackHeader(Cursor& in, PackView& pack) {
  in.skip(4);
  const size_t at = in.at();
  const uint8_t first = in.peek();
  if ((first >> 6) == 1) {
    pack.mpeg2 = true;
    uint8_t b[10];
    for (auto& value : b) value = in.byte();
    require((b[0] & 0x04) && (b[2] & 0x04) && (b[4] & 0x04) && (b[5] & 1), "SCR marker", at);
    pack.scrBase = (static_cast<uint64_t>((b[0] >> 3) & 7) << 30) | (static_cast<uint64_t>(b[0] & 3) << 28) |
                   (static_cast<uint64_t>(b[1]) << 20) | (static_cast<uint64_t>(b[2] >> 3) << 15) |
                   (static_cast<uint64_t>(b[2] & 3) << 13) | (static_cast<uint64_t>(b[3]) << 5) | (b[4] >> 3);
    pack.scrExtension = ((b[4] & 3) << 7) | (b[5] >> 1);
    pack.muxRate = (static_cast<uint32_t>(b[6]) << 14) | (b[7] << 6) | (b[8] >> 2);
    require((b[8] & 3) == 3, "mux rate markers", at);
    in.skip(b[9] & 7);
  } else {
    require((first >> 4) == 2, "neither an MPEG-1 nor an MPEG-2 pack header", at);
    pack.scrBase = timeStamp(in, 2);
    const uint8_t r0 = in.byte();
    const uint8_t r1 = in.byte();
    const uint8_t r2 = in.byte();
    require((r0 & 0x80) && (r2 & 1), "mux rate markers", at);
    pack.muxRate = (static_cast<uint32_t>(r0 & 0x7F) << 15) | (r1 << 7) | (r2 >> 1);
  }
}

SystemHeaderView readSystemHeader(Cursor& in) {
  SystemHeaderView header;
  const size_t start = in.at();
  in.skip(4);
  const uint32_t length = in.u16();
  header.size = 6 + length;
  const uint8_t r0 = in.byte();
  const uint8_t r1 = in.byte();
  const uint8_t r2 = in.byte();
  header.rateBound = (static_cast<uint32_t>(r0 & 0x7F) << 15) | (r1 << 7) | (r2 >> 1);
  const uint8_t audio = in.byte();
  header.audioBound = audio >> 2;
  header.csps = audio & 1;
  const uint8_t video = in.byte();
  header.audioLock = video & 0x80;
  header.videoLock = video & 0x40;
  header.videoBound = video & 0x1F;
  in.byte();
  while (in.at() < start + header.size) {
    SystemHeaderEntryView entry;
    entry.streamId = in.byte();
    const uint32_t word = in.u16();
    require((word >> 14) == 3, "system header entry marker", in.at());
    entry.scaleKiB = word & 0x2000;
    entry.bufferSize = word & 0x1FFF;
    header.entries.push_back(entry);
  }
  require(in.at() == start + header.size, "system header length", start);
  return header;
}

void readMpeg1PacketHeader(Cursor& in, PacketView& packet) {
  while (in.peek() == 0xFF) {
    in.byte();
    ++packet.stuffingBytes;
  }
  if ((in.peek() >> 6) == 1) {
    const uint32_t word = in.u16();
    packet.hasStdBuffer = true;
    packet.stdScaleKiB = word & 0x2000;
    packet.stdSize = word & 0x1FFF;
  }
  const uint8_t kind = in.peek() >> 4;
  if (kind == 2) {
    packet.hasPts = true;
    packet.pts = timeStamp(in, 2);
  } else if (kind == 3) {
    packet.hasPts = packet.hasDts = true;
    packet.pts = timeStamp(in, 3);
    packet.dts = timeStamp(in, 1);
  } else {
    require(in.byte() == 0x0F, "packet header without its 0x0F", in.at());
  }
}

void readPesHeader(Cursor& in, PacketView& packet) {
  packet.pesFlags1 = in.byte();
  require((packet.pesFlags1 >> 6) == 2, "PES header marker bits", in.at());
  const uint8_t flags = in.byte();
  const size_t dataLength = in.byte();
  const size_t dataStart = in.at();
  const uint8_t ptsDts = flags >> 6;
  if (ptsDts == 2) {
    packet.hasPts = true;
    packet.pts = timeStamp(in, 2);
  } else if (ptsDts == 3) {
    packet.hasPts = packet.hasDts = true;
    packet.pts = timeStamp(in, 3);
    packet.dts = timeStamp(in, 1);
  }
  require((flags & 0x3E) == 0, "unexpected PES flags", in.at());
  if (flags & 1) {
    const uint8_t extension = in.byte();
    require(extension == 0x1E, "PES extension other than P-STD only", in.at());
    const uint32_t word = in.u16();
    require((word >> 14) == 1, "P-STD marker", in.at());
    packet.hasStdBuffer = true;
    packet.stdScaleKiB = word & 0x2000;
    packet.stdSize = word & 0x1FFF;
  }
  while (in.at() < dataStart + dataLength) {
    require(in.byte() == 0xFF, "PES stuffing other than 0xFF", in.at());
    ++packet.stuffingBytes;
  }
}

PacketView readPacket(Cursor& in, bool mpeg2) {
  PacketView packet;
  packet.offset = in.at();
  in.skip(3);
  packet.streamId = in.byte();
  const size_t length = in.u16();
  packet.size = 6 + length;
  const bool media = (packet.streamId & 0xE0) == 0xC0 || (packet.streamId & 0xF0) == 0xE0;
  if (media) {
    if (mpeg2) {
      readPesHeader(in, packet);
    } else {
      readMpeg1PacketHeader(in, packet);
    }
  }
  packet.payloadOffset = in.at();
  require(packet.payloadOffset <= packet.offset + packet.size, "packet header beyond its length", packet.offset);
  packet.payloadSize = packet.offset + packet.size - packet.payloadOffset;
  in.skip(packet.payloadSize);
  return packet;
}

}  // namespace

ProgramStreamView readProgramStream(const std::vector<uint8_t>& bytes) {
  ProgramStreamView view;
  Cursor in(bytes, 0);
  try {
    while (in.left(4)) {
      require(in.startCodeAhead(), "no start code", in.at());
      const uint8_t code = in.peek(3);
      if (code == 0xB9) {
        view.endCode = true;
        if (!view.packs.empty()) {
          view.packs.back().size = in.at() + 4 - view.packs.back().offset;
          view.packs.back().endsWithEndCode = true;
        }
        in.skip(4);
        require(!in.left(1), "bytes after the end code", in.at());
        break;
      }
      require(code == 0xBA, "pack start code expected", in.at());
      PackView pack;
      pack.offset = in.at();
      readPackHeader(in, pack);
      while (in.startCodeAhead() && in.peek(3) != 0xBA && in.peek(3) != 0xB9) {
        if (in.peek(3) == 0xBB) {
          require(!pack.systemHeader && pack.packets.empty(), "misplaced system header", in.at());
          pack.systemHeader = readSystemHeader(in);
        } else {
          pack.packets.push_back(readPacket(in, pack.mpeg2));
        }
      }
      // Zero bytes may follow a pack (VideoCD sector fill).
      while (in.left(1) && !in.startCodeAhead() && in.peek() == 0) in.byte();
      pack.size = in.at() - pack.offset;
      view.packs.push_back(std::move(pack));
    }
  } catch (const std::exception& error) {
    view.error = error.what();
  }
  return view;
}

StreamPayload collectPayload(const std::vector<uint8_t>& file, const ProgramStreamView& stream, uint8_t streamId) {
  StreamPayload payload;
  for (const PackView& pack : stream.packs) {
    for (const PacketView& packet : pack.packets) {
      if (packet.streamId != streamId) continue;
      payload.packetStarts.push_back(payload.bytes.size());
      payload.packets.push_back(&packet);
      payload.bytes.insert(payload.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(packet.payloadOffset),
                           file.begin() + static_cast<std::ptrdiff_t>(packet.payloadOffset + packet.payloadSize));
    }
  }
  return payload;
}

}  // namespace quorlane::test
