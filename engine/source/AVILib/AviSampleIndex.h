#pragma once
// The chunk index of one stream: records collected in blocks while the file is parsed, then
// flattened once into one array.
#include <cstdint>
#include <memory>
#include <vector>

namespace quorlane::avilib {

// One chunk of a stream, 16 bytes. The position's low 48 bits are the offset of the chunk's
// 8-byte header in its file, the high 16 bits the number of that file (segment).
struct AviIndexRecord {
  int64_t position;
  uint32_t chunkId;
  uint32_t sizeAndFlag;  // bits 0-30: data size; bit 31: set when the chunk is NOT a key frame

  static constexpr uint32_t kNotKeyFrame = 0x80000000u;
  static constexpr uint32_t kSizeMask = 0x7FFFFFFFu;

  uint32_t size() const { return sizeAndFlag & kSizeMask; }
  bool isKeyFrame() const { return (sizeAndFlag & kNotKeyFrame) == 0; }
  int64_t offset() const { return position & 0xFFFFFFFFFFFFll; }
  uint32_t segment() const { return static_cast<uint32_t>(static_cast<uint64_t>(position) >> 48); }
};
static_assert(sizeof(AviIndexRecord) == 16);

class AviSampleIndex {
 public:
  static constexpr int kBlockRecords = 2048;

  // From a legacy index entry: offset already made absolute, key frame from the entry's flags.
  void appendLegacy(uint32_t chunkId, uint32_t flags, int64_t position, uint32_t size);
  void append(uint32_t chunkId, int64_t position, uint32_t size, bool keyFrame);
  void clear();

  // Flattens the blocks into one array; false when that array cannot be allocated.
  bool makeIndex();

  int64_t count() const { return count_; }
  // Valid after makeIndex.
  const AviIndexRecord* records() const { return flat_.get(); }
  const AviIndexRecord& operator[](int64_t n) const { return flat_[n]; }
  // Walks the collected records before makeIndex.
  template <typename Visit>
  void forEachCollected(Visit visit) const {
    for (const auto& block : blocks_) {
      for (int i = 0; i < block->fill; ++i) visit(block->records[i]);
    }
  }

 private:
  struct Block {
    AviIndexRecord records[kBlockRecords];
    int fill = 0;
  };
  std::vector<std::unique_ptr<Block>> blocks_;
  int64_t count_ = 0;
  std::unique_ptr<AviIndexRecord[]> flat_;
};

}  // namespace quorlane::avilib
