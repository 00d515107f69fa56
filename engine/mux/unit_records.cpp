#include "engine/mux/unit_records.h"

#include "platform/little_endian.h"

namespace quorlane {
namespace {

// Fields in record order: each call stores or takes one and moves on.
void put32(uint8_t*& out, uint32_t value) {
  platform::writeLe32(out, value);
  out += 4;
}
void put16(uint8_t*& out, uint16_t value) {
  platform::writeLe16(out, value);
  out += 2;
}
uint32_t get32(const uint8_t*& in) {
  const uint32_t value = platform::readLe32(in);
  in += 4;
  return value;
}
uint16_t get16(const uint8_t*& in) {
  const uint16_t value = platform::readLe16(in);
  in += 2;
  return value;
}

void putClock(uint8_t*& out, const ClockValue& clock) {
  put32(out, clock.baseTopBit);
  put32(out, clock.baseLow);
  put32(out, clock.extension);
  put32(out, clock.negative);
}
ClockValue getClock(const uint8_t*& in) {
  ClockValue clock;
  clock.baseTopBit = get32(in);
  clock.baseLow = get32(in);
  clock.extension = get32(in);
  clock.negative = get32(in);
  return clock;
}

}  // namespace

void encodeRecord(const VideoUnitRecord& record, uint8_t* out) {
  put32(out, record.length);
  put16(out, record.pictureType);
  put16(out, static_cast<uint16_t>(record.flags));
  put16(out, static_cast<uint16_t>(record.insertOffset));
  put16(out, record.headerBytes);
  put32(out, static_cast<uint32_t>(record.groupTimeOffset));
  putClock(out, record.dts);
  putClock(out, record.pts);
}

void decodeRecord(const uint8_t* in, VideoUnitRecord& record) {
  record.length = get32(in);
  record.pictureType = get16(in);
  record.flags = static_cast<int16_t>(get16(in));
  record.insertOffset = static_cast<int16_t>(get16(in));
  record.headerBytes = get16(in);
  record.groupTimeOffset = static_cast<int32_t>(get32(in));
  record.dts = getClock(in);
  record.pts = getClock(in);
}

void encodeRecord(const AudioUnitRecord& record, uint8_t* out) {
  put32(out, record.length);
  putClock(out, record.pts);
}

void decodeRecord(const uint8_t* in, AudioUnitRecord& record) {
  record.length = get32(in);
  record.pts = getClock(in);
}

}  // namespace quorlane
