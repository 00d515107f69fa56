/*
 * Scans a byte buffer for the three-byte start code prefix 0, 0, 1 and decodes the header after
 * each one with a most-significant-first bit reader, gathering sequence headers, group headers and
 * pictures into a ParsedStream. Extension, slice and user data start codes are attached to the
 * most recent picture, so any that come before the first picture are ignored.
 * constantRateBufferFaults parses the stream, ends each picture at the next picture, group or
 * sequence header, and checks the bits that have arrived by its decode time against that end and
 * against the buffer size.
 */
#include "tests/video/stream_parse.h"

#include <algorithm>

namespace quorlane::test {
namespace {

// Reads bits most significant first from a byte position.
class Bits {
 public:
  // bit_ counts bits from the start of the buffer, so a byte offset becomes offset * 8.
  Bits(const std::vector<uint8_t>& bytes, size_t offset) : bytes_(bytes), bit_(offset * 8) {}
  uint32_t read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit_) {
      const size_t byte = bit_ / 8;
      // Bits past the end of the buffer read as zero, so a header cut off by the end of the buffer
      // gives zero fields instead of reading out of range.
      const uint32_t b = byte < bytes_.size() ? (bytes_[byte] >> (7 - bit_ % 8)) & 1 : 0;
      // Each bit is shifted in below the earlier ones: reading 3 bits from a byte 0xA0 gives 1, 0,
      // 1, which is 5.
      v = (v << 1) | b;
    }
    return v;
  }

 private:
  // Held by reference, so the vector must outlive the reader.
  const std::vector<uint8_t>& bytes_;
  size_t bit_;
};

}  // namespace

ParsedStream parseVideoStream(const std::vector<uint8_t>& bytes) {
  ParsedStream s;
  // The scan moves one byte at a time, and i + 3 < size keeps the code byte at i + 3 inside the
  // buffer.
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const uint8_t code = bytes[i + 3];
    Bits b(bytes, i + 4);
    if (code == 0xB3) {
      ParsedSequenceHeader h;
      h.offset = i;
      h.width = static_cast<int32_t>(b.read(12));
      h.height = static_cast<int32_t>(b.read(12));
      // Skips the four bits between the height and the frame rate code.
      b.read(4);
      h.frameRateCode = static_cast<int32_t>(b.read(4));
      h.bitRateValue = b.read(18);
      b.read(1);
      h.vbvBufferSize = b.read(10);
      h.constrained = b.read(1) != 0;
      h.loadIntra = b.read(1) != 0;
      // The 64 eight-bit intra matrix entries are read only to reach the non-intra flag after
      // them.
      if (h.loadIntra)
        for (int k = 0; k < 64; ++k) b.read(8);
      h.loadNonIntra = b.read(1) != 0;
      if (h.loadNonIntra)
        for (uint8_t& entry : h.nonIntraMatrix) entry = static_cast<uint8_t>(b.read(8));
      s.sequences.push_back(h);
    } else if (code == 0xB8) {
      ParsedGroupHeader g;
      g.offset = i;
      g.timeCode = b.read(25);
      g.closed = b.read(1) != 0;
      s.groups.push_back(g);
    } else if (code == 0x00) {
      ParsedPicture p;
      p.offset = i;
      p.temporalReference = static_cast<int32_t>(b.read(10));
      p.type = static_cast<int32_t>(b.read(3));
      p.vbvDelay = static_cast<int32_t>(b.read(16));
      s.pictures.push_back(p);
    } else if (code == 0xB5 && !s.pictures.empty() && (bytes[i + 4] >> 4) == 8) {
      ParsedPicture& p = s.pictures.back();
      b.read(4);
      // Fills fCode[0][0], [0][1], [1][0], [1][1] in that order, four bits each.
      for (auto& direction : p.fCode)
        for (auto& f : direction) f = static_cast<int32_t>(b.read(4));
      b.read(2);
      p.structure = static_cast<int32_t>(b.read(2));
      p.topFieldFirst = static_cast<int32_t>(b.read(1));
      b.read(4);  // frame_pred_frame_dct .. intra_vlc_format
      p.alternateScan = static_cast<int32_t>(b.read(1));
      p.repeatFirstField = static_cast<int32_t>(b.read(1));
      b.read(1);
      p.progressiveFrame = static_cast<int32_t>(b.read(1));
    } else if (code >= 0x01 && code <= 0xAF && !s.pictures.empty()) {
      // The first five bits after a slice start code are kept as that slice's quantiser code.
      s.pictures.back().sliceQuantisers.push_back(static_cast<int32_t>(b.read(5)));
    } else if (code == 0xB2 && !s.pictures.empty()) {
      s.pictures.back().userData = true;
    } else if (code == 0xB7) {
      // True only when these four bytes end the buffer; a later end code overwrites the value.
      s.endsWithSequenceEnd = i + 4 == bytes.size();
    }
  }
  return s;
}

namespace {

// Offset of the first of the headers after `after`, at most `limit`.
template <typename Header>
size_t nextHeader(const std::vector<Header>& headers, size_t after, size_t limit) {
  // Depends on the offsets rising, which holds because parseVideoStream appends headers in scan
  // order.
  for (const Header& h : headers) {
    if (h.offset > after) return std::min(h.offset, limit);
  }
  return limit;
}

}  // namespace

std::vector<std::string> constantRateBufferFaults(const std::vector<uint8_t>& bytes, double bitRate,
                                                  double bufferBits) {
  const ParsedStream s = parseVideoStream(bytes);
  std::vector<std::string> faults;
  for (size_t n = 0; n < s.pictures.size(); ++n) {
    const ParsedPicture& p = s.pictures[n];
    const std::string picture = "picture " + std::to_string(n);
    // A delay of 0xFFFF is reported as missing rather than checked.
    if (p.vbvDelay == 0xFFFF) {
      faults.push_back(picture + " has no vbv_delay");
      continue;
    }
    // The picture ends where the next picture, group or sequence header starts.
    size_t end = n + 1 < s.pictures.size() ? s.pictures[n + 1].offset : bytes.size();
    end = nextHeader(s.sequences, p.offset, nextHeader(s.groups, p.offset, end));
    // The bits up to the end of the picture start code plus those delivered during vbvDelay ticks
    // of 1/90000 s: at offset 100, a rate of 90000 and a delay of 9000, that is 832 + 9000 = 9832
    // bits.
    const double arrived = 8.0 * static_cast<double>(p.offset + 4) + bitRate * p.vbvDelay / 90000.0;
    // With the example above and an end at byte 1300, 10400 - 9832 = 568 bits are still missing,
    // so an underflow is reported.
    const double missing = 8.0 * static_cast<double>(end) - arrived;
    if (missing > 0) faults.push_back(picture + " underflows by " + std::to_string(missing) + " bits");
    // The bits counted from the picture's own start: 9832 - 800 = 9032 in the example, compared
    // with bufferBits.
    const double waiting = arrived - 8.0 * static_cast<double>(p.offset);
    if (waiting > bufferBits)
      faults.push_back(picture + " overflows by " + std::to_string(waiting - bufferBits) + " bits");
  }
  return faults;
}

}  // namespace quorlane::test
