#include "tests/mux/crafted_video.h"

namespace quorlane::test {
namespace {

class Bits {
 public:
  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      current_ = static_cast<uint8_t>((current_ << 1) | ((value >> i) & 1));
      if (++filled_ == 8) flushByte();
    }
  }
  void align() {
    while (filled_ != 0) put(0, 1);
  }
  void startCode(uint8_t code) {
    align();
    put(0x000001, 24);
    put(code, 8);
  }
  void bytes(size_t count, uint8_t value) {
    align();
    out_.insert(out_.end(), count, value);
  }
  std::vector<uint8_t> take() {
    align();
    return std::move(out_);
  }
  size_t size() const { return out_.size(); }

 private:
  void flushByte() {
    out_.push_back(current_);
    current_ = 0;
    filled_ = 0;
  }
  std::vector<uint8_t> out_;
  uint8_t current_ = 0;
  int filled_ = 0;
};

void sequenceHeader(Bits& bits, const CraftedStream& stream) {
  bits.startCode(0xB3);
  bits.put(static_cast<uint32_t>(stream.width), 12);
  bits.put(static_cast<uint32_t>(stream.height), 12);
  bits.put(stream.mpeg2 ? 2 : 8, 4);
  bits.put(static_cast<uint32_t>(stream.rateCode), 4);
  bits.put(stream.bitRateField, 18);
  bits.put(1, 1);
  bits.put(stream.mpeg2 ? 112 : 20, 10);
  bits.put(0, 1);  // constrained parameters
  bits.put(0, 2);  // no matrices
  if (!stream.mpeg2) return;
  bits.startCode(0xB5);
  bits.put(1, 4);
  bits.put(0x48, 8);  // Main profile, Main level
  bits.put(0, 1);     // interlaced sequence
  bits.put(1, 2);     // 4:2:0
  bits.put(0, 4);
  bits.put(0, 12);
  bits.put(1, 1);
  bits.put(0, 8);
  bits.put(0, 1);
  bits.put(0, 7);
}

void groupHeader(Bits& bits) {
  bits.startCode(0xB8);
  bits.put(0, 25);
  bits.put(0, 1);  // open group
  bits.put(0, 1);
}

void picture(Bits& bits, const CraftedStream& stream, const CraftedPicture& picture) {
  bits.startCode(0x00);
  bits.put(static_cast<uint32_t>(picture.temporalReference), 10);
  bits.put(static_cast<uint32_t>(picture.type), 3);
  bits.put(0xFFFF, 16);
  if (picture.type >= 2) bits.put(stream.mpeg2 ? 7 : 1, 4);
  if (picture.type == 3) bits.put(stream.mpeg2 ? 7 : 1, 4);
  bits.put(0, 1);
  if (stream.mpeg2) {
    bits.startCode(0xB5);
    bits.put(8, 4);
    bits.put(0xFFFF, 16);  // f_codes
    bits.put(1, 2);        // intra dc precision
    bits.put(3, 2);        // frame picture
    bits.put(1, 1);        // top field first
    bits.put(1, 1);        // frame_pred_frame_dct
    bits.put(0, 4);
    bits.put(picture.repeatFirstField ? 1 : 0, 1);
    bits.put(0, 1);
    bits.put(0, 1);  // progressive frame
    bits.put(0, 1);
  }
  if (picture.otherUserData) {
    bits.startCode(0xB2);
    bits.bytes(6, 0x41);
  }
  if (picture.scanInformation) {
    bits.startCode(0xB2);
    bits.put(0x10, 8);
    bits.put(0x0E, 8);
    for (int i = 0; i < 4; ++i) {
      bits.put(0x00, 8);
      bits.put(0x80, 8);
      bits.put(0x80, 8);
    }
  }
  bits.startCode(0x01);
  bits.bytes(picture.sliceBytes, 0x55);
}

}  // namespace

std::vector<CraftedPicture> ibbpGroup(int pictures, size_t sliceBytes) {
  std::vector<CraftedPicture> group;
  group.push_back({1, 2, sliceBytes});
  for (int anchor = 2; anchor < pictures; anchor += 3) {
    group.push_back({3, anchor - 2, sliceBytes});
    group.push_back({3, anchor - 1, sliceBytes});
    if (anchor + 3 < pictures) group.push_back({2, anchor + 3, sliceBytes});
  }
  return group;
}

std::vector<uint8_t> craftVideoStream(const CraftedStream& stream) {
  Bits bits;
  bool first = true;
  for (const auto& group : stream.groups) {
    if (first || stream.sequenceHeaderEveryGroup) sequenceHeader(bits, stream);
    first = false;
    groupHeader(bits);
    for (const auto& one : group) picture(bits, stream, one);
  }
  if (stream.sequenceEnd) bits.startCode(0xB7);
  return bits.take();
}

}  // namespace quorlane::test
